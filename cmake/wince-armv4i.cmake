# The device build: Windows CE 6.0 on ARMV4I, with an SDK for the board and its compiler, the
# ARM cross compiler of Visual Studio 2005/2008 (see "Building for the device" in README.md).
# CMake's WindowsCE rules set _WIN32_WCE=0x600, UNDER_CE and the Windows CE subsystem; the
# program links the SDK's own coredll.lib in place of the import library made here, and the
# SDK's storeapi.lib with its storemgr.h for the storage manager.
#
#   FW_WINCE_SDK       the SDK's root, holding include/ARMV4I and lib/ARMV4I
#   FW_WINCE_COMPILER  the compiler (cl-compatible command line)
set(CMAKE_SYSTEM_NAME WindowsCE)
set(CMAKE_SYSTEM_VERSION 6.0)
set(CMAKE_SYSTEM_PROCESSOR ARMV4I)

set(FW_WINCE_SDK "$ENV{FW_WINCE_SDK}" CACHE PATH "Windows CE 6.0 SDK root for ARMV4I")
set(FW_WINCE_COMPILER "$ENV{FW_WINCE_COMPILER}" CACHE FILEPATH "The ARMV4I compiler for Windows CE (cl-compatible)")
if(NOT FW_WINCE_SDK OR NOT FW_WINCE_COMPILER)
  message(FATAL_ERROR "Set FW_WINCE_SDK and FW_WINCE_COMPILER for the device build")
endif()
set(CMAKE_C_COMPILER ${FW_WINCE_COMPILER})
set(CMAKE_CXX_COMPILER ${FW_WINCE_COMPILER})
set(CMAKE_RC_COMPILER rc)

set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${FW_WINCE_SDK}/include/ARMV4I)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${FW_WINCE_SDK}/include/ARMV4I)
set(CMAKE_RC_STANDARD_INCLUDE_DIRECTORIES ${FW_WINCE_SDK}/include/ARMV4I)
link_directories(${FW_WINCE_SDK}/lib/ARMV4I)
set(FW_WINCE_CORE_LIBRARY ${FW_WINCE_SDK}/lib/ARMV4I/coredll.lib)

set(CMAKE_FIND_ROOT_PATH ${FW_WINCE_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
