// <windows.h> for the device program, without the macros that would rename its own names.
#pragma once

#include <windows.h>

// <windows.h> makes FindResource FindResourceW (or FindResourceA): PayloadStore's operation of
// that name would take the other name in each file that sees the macro, and the program would
// hold both. The backend calls FindResourceW by that name.
#undef FindResource
