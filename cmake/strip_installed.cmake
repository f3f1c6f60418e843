# Included by the install script of each shipped binary (debug_files.cmake),
# after the binary was installed, with
#   ulmavexa_objcopy    the target's objcopy
#   ulmavexa_built      the binary as built
#   ulmavexa_installed  its installed copy, which is stripped in place
#   ulmavexa_debug_file the debug file the build kept, linked by name and CRC
# A PE file's header holds a time stamp. The link writes none (0,
# --no-insert-timestamp) and objcopy would write the time of the install:
# it is told 0 too, so every build of one commit strips to the same bytes.
message(STATUS "Stripping: ${ulmavexa_installed}")
set(ENV{SOURCE_DATE_EPOCH} 0)
# An earlier debug link is dropped first, so installing again works.
execute_process(COMMAND ${ulmavexa_objcopy} --strip-unneeded --remove-section=.gnu_debuglink
                        --add-gnu-debuglink=${ulmavexa_debug_file} ${ulmavexa_installed}
                COMMAND_ERROR_IS_FATAL ANY)
unset(ENV{SOURCE_DATE_EPOCH})
