/* Prints the version of the Unicorn library named by UNICORN_LIBRARY as the library itself gives
   it (uc_version), "MAJOR.MINOR": the configure says which one run --program will load. */
#include <dlfcn.h>
#include <stdio.h>

typedef unsigned (*VersionFunction)(unsigned*, unsigned*);

int main(void) {
  void* library = dlopen(UNICORN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  void* symbol = library != NULL ? dlsym(library, "uc_version") : NULL;
  VersionFunction version;
  unsigned major = 0;
  unsigned minor = 0;
  if (symbol == NULL) return 1;
  /* The POSIX way from an object pointer to a function pointer. */
  *(void**)&version = symbol;
  version(&major, &minor);
  printf("%u.%u", major, minor);
  return 0;
}
