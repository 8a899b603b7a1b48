// payload-gen: writes the default synthetic payload into a folder.
#include <cstdio>

#include "payload/payload_folder.h"
#include "payload/payload_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: payload-gen FOLDER\n");
    return 2;
  }
  const fw::Expected<void> written =
      fw::payload::WritePayloadFolder(argv[1], fw::payload::GenerateDefaultPayload());
  if (!written) {
    std::fprintf(stderr, "payload-gen: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
