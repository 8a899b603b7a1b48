# Whether a payload folder's files changed, by their content and never by their dates: a folder
# restored with its older dates (cp -a, tar, rsync -a) is a change all the same.
#
# The stamp file holds a SHA-256 digest of each file, one line each. Run as a script, it computes
# them and rewrites the stamp (a new file renamed over it) only when a line differs, so a step
# that depends on the stamp runs exactly when a file's bytes changed:
#   cmake -DFOLDER=DIR -DNAMES=a,b,... -DSTAMP=FILE -P payload_stamp.cmake
# Included, it defines the functions that run it at configure time and in every build.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(REPLACE "," ";" names "${NAMES}")
  string(REPLACE "," ", " listed "${NAMES}")
  set(text "")
  foreach(name IN LISTS names)
    if(NOT EXISTS "${FOLDER}/${name}" OR IS_DIRECTORY "${FOLDER}/${name}")
      message(FATAL_ERROR "FW_PAYLOAD_DIR ${FOLDER} has no ${name}; it must hold ${listed}")
    endif()
    file(SHA256 "${FOLDER}/${name}" digest)
    string(APPEND text "${digest}  ${name}\n")
  endforeach()
  set(old "")
  if(EXISTS "${STAMP}")
    file(READ "${STAMP}" old)
  endif()
  if(NOT old STREQUAL text)
    get_filename_component(stamp_dir "${STAMP}" DIRECTORY)
    file(MAKE_DIRECTORY "${stamp_dir}")
    file(WRITE "${STAMP}.new" "${text}")
    file(RENAME "${STAMP}.new" "${STAMP}")
  endif()
  return()
endif()

set(FW_PAYLOAD_STAMP_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# Brings stamp up to date with the files names (a list) of folder now, at configure time.
function(fw_payload_stamp_now folder stamp names)
  string(REPLACE ";" "," joined "${names}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DNAMES=${joined} -DSTAMP=${stamp}
                          -P ${FW_PAYLOAD_STAMP_SCRIPT}
                  RESULT_VARIABLE status ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${out}")
  endif()
endfunction()

# A target, not built by default, that brings stamp up to date whenever it is built; a rule that
# names stamp among its inputs (a custom command, or the configure itself through
# CMAKE_CONFIGURE_DEPENDS) has it run first in every build, and runs itself only when the stamp
# changed. Hashing the default payload's 25 MB costs a few tens of milliseconds.
function(fw_payload_stamp_target target folder stamp names)
  string(REPLACE ";" "," joined "${names}")
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DNAMES=${joined} -DSTAMP=${stamp}
            -P ${FW_PAYLOAD_STAMP_SCRIPT}
    BYPRODUCTS ${stamp}
    COMMENT "Comparing the payload in ${folder} with the one last embedded"
    VERBATIM)
endfunction()
