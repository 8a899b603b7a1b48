// Why the ARM program that the build makes for these tests is not there: the configure's reason
// (no CE cross compiler, or the build told to make none), else a build cut short.
#pragma once

#include <filesystem>
#include <string>

namespace fw::emulator {

inline std::string ArmProgramAbsence(const std::filesystem::path& program) {
  // Empty where the build makes the program.
  const char* const configured = FW_ARM_PROGRAM_ABSENT;
  if (*configured != '\0') return configured;
  return program.string() + " is missing, though this build makes it: build again";
}

}  // namespace fw::emulator
