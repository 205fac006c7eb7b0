# Run by CPack on the staged package before it is built: the programs lose the sections a
# plain strip leaves (.comment, .note), as Debian's own packaging tools remove them.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(p IN LISTS programs)
    file(READ ${p} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND ${CPACK_TARVEL_OBJCOPY} --remove-section=.comment
                                --remove-section=.note ${p} RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "objcopy failed on ${p}")
        endif()
    endif()
endforeach()
