# Included by the install script of each shipped binary (debug_files.cmake),
# after the binary was installed, with
#   ulmavexa_objcopy    the target's objcopy
#   ulmavexa_built      the binary as built
#   ulmavexa_installed  its installed copy, which is stripped in place
#   ulmavexa_debug_file the debug file the build kept, linked by name and CRC
# A PE file's header holds a time stamp, which objcopy would set to the time
# of the install: it keeps the link's own instead (SOURCE_DATE_EPOCH), so
# every install of one build is byte for byte the same.
message(STATUS "Stripping: ${ulmavexa_installed}")
file(READ ${ulmavexa_built} magic LIMIT 2 HEX)
if(magic STREQUAL "4d5a")
  # e_lfanew at 0x3c points at "PE\0\0"; the COFF header's TimeDateStamp
  # follows it at +8. Both little-endian.
  function(ulmavexa_read_u32 file offset out)
    file(READ ${file} bytes OFFSET ${offset} LIMIT 4 HEX)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" bytes ${bytes})
    math(EXPR value "0x${bytes}")
    set(${out} ${value} PARENT_SCOPE)
  endfunction()
  ulmavexa_read_u32(${ulmavexa_built} 60 pe_header)
  math(EXPR stamp_offset "${pe_header} + 8")
  ulmavexa_read_u32(${ulmavexa_built} ${stamp_offset} link_time)
  set(ENV{SOURCE_DATE_EPOCH} ${link_time})
endif()
# An earlier debug link is dropped first, so installing again works.
execute_process(COMMAND ${ulmavexa_objcopy} --strip-unneeded --remove-section=.gnu_debuglink
                        --add-gnu-debuglink=${ulmavexa_debug_file} ${ulmavexa_installed}
                COMMAND_ERROR_IS_FATAL ANY)
unset(ENV{SOURCE_DATE_EPOCH})
