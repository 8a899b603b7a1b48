# Windows CE 6.0 on ARM with the CE GCC (arm-mingw32ce, GCC 4.4): the one FW_CE_TOOLCHAIN names, else
# the project's shared one, unpacked into the build folder before CMake tests the compiler.
#
#   FW_CE_TOOLCHAIN          a folder holding bin/arm-mingw32ce-g++ (cache, else the environment)
#   FW_CE_TOOLCHAIN_ARCHIVE  the packed toolchain, unpacked into BUILD/toolchain once
#
# For the build files: FW_CE_GCC is ON, FW_CE_TOOLCHAIN_ROOT the folder that holds bin/.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(FW_CE_GCC ON)

# CMake reads this file again in every compiler test, each in a build folder of its own: the
# outer read hands the folder it settled on down to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FW_CE_TOOLCHAIN_ROOT)
set(missing "")
if(NOT FW_CE_TOOLCHAIN_ROOT)
  # The environment is read on every configure, so that setting it after a failed one helps.
  set(FW_CE_TOOLCHAIN "" CACHE PATH
      "A Windows CE ARM toolchain (arm-mingw32ce) of your own: the folder holding bin/; empty: the environment's FW_CE_TOOLCHAIN, else FW_CE_TOOLCHAIN_ARCHIVE unpacked")
  set(own "${FW_CE_TOOLCHAIN}")
  if(NOT own)
    set(own "$ENV{FW_CE_TOOLCHAIN}")
  endif()
  cmake_path(SET shared_archive NORMALIZE
             "${CMAKE_CURRENT_LIST_DIR}/../../shared/toolchains/arm-mingw32ce/arm-mingw32ce.tar.xz")
  set(FW_CE_TOOLCHAIN_ARCHIVE "${shared_archive}" CACHE FILEPATH
      "The packed Windows CE ARM toolchain, unpacked into the build folder when FW_CE_TOOLCHAIN is empty")
  set(unpacked "${CMAKE_BINARY_DIR}/toolchain")

  if(own)
    set(FW_CE_TOOLCHAIN_ROOT "${own}")
    if(NOT EXISTS "${own}/bin/arm-mingw32ce-g++")
      set(missing " FW_CE_TOOLCHAIN=${own} holds no bin/arm-mingw32ce-g++")
    endif()
  elseif(EXISTS "${FW_CE_TOOLCHAIN_ARCHIVE}")
    set(FW_CE_TOOLCHAIN_ROOT "${unpacked}/prefix")
    # The stamp is written last, so a cut-short unpack is done again; so is a newer archive.
    if("${FW_CE_TOOLCHAIN_ARCHIVE}" IS_NEWER_THAN "${unpacked}/unpacked")
      message(STATUS "Unpacking the Windows CE ARM toolchain into ${unpacked}")
      file(REMOVE_RECURSE "${unpacked}")
      file(MAKE_DIRECTORY "${unpacked}")
      execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${FW_CE_TOOLCHAIN_ARCHIVE}"
                      WORKING_DIRECTORY "${unpacked}" RESULT_VARIABLE unpack_status)
      if(unpack_status EQUAL 0 AND EXISTS "${FW_CE_TOOLCHAIN_ROOT}/bin/arm-mingw32ce-g++")
        file(TOUCH "${unpacked}/unpacked")
      else()
        set(missing " Could not unpack ${FW_CE_TOOLCHAIN_ARCHIVE} into ${unpacked}")
      endif()
    endif()
  else()
    set(FW_CE_TOOLCHAIN_ROOT "${unpacked}/prefix")
    set(missing " No Windows CE ARM toolchain: ${FW_CE_TOOLCHAIN_ARCHIVE} is not there and FW_CE_TOOLCHAIN is not set")
  endif()
endif()

set(CMAKE_C_COMPILER "${FW_CE_TOOLCHAIN_ROOT}/bin/arm-mingw32ce-gcc")
set(CMAKE_CXX_COMPILER "${FW_CE_TOOLCHAIN_ROOT}/bin/arm-mingw32ce-g++")
set(CMAKE_ASM_COMPILER "${FW_CE_TOOLCHAIN_ROOT}/bin/arm-mingw32ce-gcc")
set(CMAKE_RC_COMPILER "${FW_CE_TOOLCHAIN_ROOT}/bin/arm-mingw32ce-windres")
set(CMAKE_DLLTOOL "${FW_CE_TOOLCHAIN_ROOT}/bin/arm-mingw32ce-dlltool")
set(CMAKE_STRIP "${FW_CE_TOOLCHAIN_ROOT}/bin/arm-mingw32ce-strip")

# Every source of the build is compiled for CE 6.0, as an SDK's toolchain file has it: the CE
# GCC's headers take the CE 6.0 API (the device manager's record among it) from this, and one
# value for all keeps every file's view of those headers the same.
foreach(lang C CXX ASM RC)
  set(CMAKE_${lang}_FLAGS_INIT "-D_WIN32_WCE=0x600")
endforeach()

# CMake's GNU-on-Windows rules link the desktop's kernel32, user32, ... by default; CE has none
# of them, and the compiler driver already links coredll by default.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C program")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ program")

set(CMAKE_FIND_ROOT_PATH "${FW_CE_TOOLCHAIN_ROOT}/arm-mingw32ce")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(missing)
  # Stop before the compiler tests, with the reason alone: the compilers named above and the
  # build tool keep CMake from adding errors of its own about either. The leading space keeps
  # CMake from wrapping the line.
  find_program(CMAKE_MAKE_PROGRAM NAMES ninja ninja-build make)
  message(FATAL_ERROR "${missing}")
endif()
