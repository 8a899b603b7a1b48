// payload-check: checks a payload folder before it is built into the program.
#include <cstdio>
#include <string>

#include "payload/payload_checker.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: payload-check FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (const fw::Expected<void> checked = fw::payload::CheckPayloadFolder(folder); !checked) {
    std::fprintf(stderr, "payload-check: %s/%s\n", folder.c_str(), checked.error().c_str());
    return 1;
  }
  return 0;
}
