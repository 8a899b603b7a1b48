# Which payload the device program embeds, settled and said at configure time.
#
# The payload comes from a host build (the cross build cannot run the generator, the check or the
# record tool), in one of two ways:
#   FW_HOST_BUILD_DIR  a host build folder whose payload/ is already built: taken as it is
#   FW_PAYLOAD_DIR     otherwise: a host build in BUILD/host makes its payload from this folder
#                      (empty: the synthetic payload), here at configure time and again in every
#                      build, so a changed payload file is checked and embedded
# A release asked for (FW_PAYLOAD_DIR) is never replaced by another payload: a folder that fails
# the check stops the configure, and so does a host build made from another folder.

# The model, version and four checksums of the payload in payload_dir, in out_var: one line
# each, as the configure prints them. The record lines read
#   {FW_TEXT("FIRMWARE"), 101, 25203475u, 0xFF1A0848u},
function(fw_payload_identity payload_dir out_var)
  file(STRINGS ${payload_dir}/description.reg model_line REGEX "^\"ModelName\"=\"" LIMIT_COUNT 1)
  file(STRINGS ${payload_dir}/description.reg version_line REGEX "^\"Version\"=\"" LIMIT_COUNT 1)
  string(REGEX REPLACE "^\"ModelName\"=\"([^\"]*)\".*" "\\1" model "${model_line}")
  string(REGEX REPLACE "^\"Version\"=\"([^\"]*)\".*" "\\1" version "${version_line}")
  set(text "model ${model}, version ${version}")
  file(STRINGS ${payload_dir}/record/payload_record.inc records REGEX "^\\{FW_TEXT")
  foreach(record IN LISTS records)
    if(record MATCHES "^\\{FW_TEXT\\(\"([A-Z]+)\"\\), ([0-9]+), ([0-9]+)u, 0x([0-9A-F]+)u\\},")
      string(TOLOWER "${CMAKE_MATCH_4}" crc)
      string(APPEND text "\n  ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}: ${CMAKE_MATCH_3} bytes, CRC-32 ${crc}")
    endif()
  endforeach()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The FW_PAYLOAD_DIR a host build folder was configured with, in out_var ("" for the synthetic
# payload).
function(fw_host_build_payload_dir host_dir out_var)
  load_cache(${host_dir} READ_WITH_PREFIX host_ FW_PAYLOAD_DIR)
  set(${out_var} "${host_FW_PAYLOAD_DIR}" PARENT_SCOPE)
endfunction()

# Whether folders a and b are the same path, trailing slashes and "." aside.
function(fw_same_folder a b out_var)
  foreach(name a b)
    if(NOT ${name} STREQUAL "")
      cmake_path(SET ${name} NORMALIZE "${${name}}/")
    endif()
  endforeach()
  if(a STREQUAL b)
    set(${out_var} TRUE PARENT_SCOPE)
  else()
    set(${out_var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Runs a step of the configure-time host build; stops the configure with its output on failure.
function(fw_host_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${out}\nThe payload's host build could not ${what} (above); "
                        "the device program is not configured.")
  endif()
endfunction()

# Makes the payload of the host build in host_dir now: configured with host_args, its
# fw_payload_files built (the check of FW_PAYLOAD_DIR among them).
function(fw_build_host_payload host_dir)
  message(STATUS "Making the payload in ${host_dir} (the host build's payload check and record)")
  fw_host_step("configure" ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${host_dir}
               -G ${CMAKE_GENERATOR} ${ARGN})
  fw_host_step("make the payload" ${CMAKE_COMMAND} --build ${host_dir} --parallel 4
               --target fw_payload_files)
endfunction()
