# The ARM program for the tests that run its own bytes on the emulated CPU. Where the CE cross
# compiler is found, the host build makes it in BUILD/device-armv4i from the host build's own
# payload, so that the one test command runs those tests over the payload the runner carries.
#
#   FW_BUILD_ARM_PROGRAM  ON (the default): where the compiler is found; OFF: never
#   FW_CE_TOOLCHAIN       a CE toolchain of your own (the folder holding bin/), cache or
#                         environment; else the project's packed one beside the checkout
#
# Sets FW_ARM_BUILD_DIR, where the programs are, and FW_ARM_PROGRAM_ABSENT: why they are not
# there, the one line the tests that need them skip with (no semicolon: it goes through lists).
set(FW_ARM_BUILD_DIR ${CMAKE_BINARY_DIR}/device-armv4i)
option(FW_BUILD_ARM_PROGRAM
       "Build the ARM program for its tests where the CE cross compiler is found (FW_CE_TOOLCHAIN, else the one beside the checkout)"
       ON)
set(FW_CE_TOOLCHAIN "" CACHE PATH
    "A Windows CE ARM toolchain (arm-mingw32ce) of your own: the folder holding bin/; empty: the environment's FW_CE_TOOLCHAIN, else the packed one beside the checkout")

# The same search as the toolchain file's, which the ARM build then makes again.
set(ce_toolchain "${FW_CE_TOOLCHAIN}")
if(NOT ce_toolchain)
  set(ce_toolchain "$ENV{FW_CE_TOOLCHAIN}")
endif()
cmake_path(SET ce_archive NORMALIZE
           "${PROJECT_SOURCE_DIR}/../shared/toolchains/arm-mingw32ce/arm-mingw32ce.tar.xz")
set(FW_ARM_PROGRAM_ABSENT "")
# The ARM build makes its payload's section read-only with python3.
find_program(FW_PYTHON3 python3)
if(NOT FW_BUILD_ARM_PROGRAM)
  set(FW_ARM_PROGRAM_ABSENT "this build makes no ARM program (FW_BUILD_ARM_PROGRAM is OFF)")
elseif(NOT FW_PYTHON3)
  set(FW_ARM_PROGRAM_ABSENT
      "no ARM program: its build needs python3 (bash tools/setup.sh installs it, then configure again)")
elseif(ce_toolchain AND NOT EXISTS "${ce_toolchain}/bin/arm-mingw32ce-g++")
  set(FW_ARM_PROGRAM_ABSENT
      "no ARM program: FW_CE_TOOLCHAIN=${ce_toolchain} holds no bin/arm-mingw32ce-g++")
elseif(NOT ce_toolchain AND NOT EXISTS "${ce_archive}")
  set(FW_ARM_PROGRAM_ABSENT
      "no ARM program: no CE cross compiler (no ${ce_archive}, no FW_CE_TOOLCHAIN): give one and configure again")
endif()

if(FW_ARM_PROGRAM_ABSENT)
  message(STATUS "The tests of the ARM program will be skipped: ${FW_ARM_PROGRAM_ABSENT}")
  return()
endif()
message(STATUS "The ARM program for its tests is built in ${FW_ARM_BUILD_DIR}")
set(arm_args
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/arm-mingw32ce.cmake
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_WERROR=ON -DFW_BUILD_TESTS=OFF -DFW_BUILD_BENCH=OFF
    # This build's payload, made before the ARM build is configured: no second host build.
    -DFW_HOST_BUILD_DIR=${CMAKE_BINARY_DIR} -DFW_PAYLOAD_DIR=${FW_PAYLOAD_DIR}
    -DFW_PAYLOAD_MODEL=${FW_PAYLOAD_MODEL})
if(ce_toolchain)
  list(APPEND arm_args -DFW_CE_TOOLCHAIN=${ce_toolchain})
endif()
include(ExternalProject)
ExternalProject_Add(fw_arm_program
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${FW_ARM_BUILD_DIR}
  CMAKE_ARGS ${arm_args}
  # Four jobs, beside the host build's own.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 4
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS fw_payload_files
  BUILD_BYPRODUCTS ${FW_ARM_BUILD_DIR}/fwupdate-armv4i-check.exe
                   ${FW_ARM_BUILD_DIR}/fwupdate-armv4i-test.exe
                   ${FW_ARM_BUILD_DIR}/fwupdate-armv4i-hostile.exe)
