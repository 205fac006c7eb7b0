# Makes the private home of every test afresh, HOMES/<test> with .config, runtime, .cache,
# .local/share and .local/state, readable by its owner only, for the tests named in the file
# LIST (a CMake list).
file(REMOVE_RECURSE ${HOMES})
file(READ ${LIST} tests)
foreach(t IN LISTS tests)
    foreach(d "" "/.config" "/runtime" "/.cache" "/.local" "/.local/share" "/.local/state")
        file(MAKE_DIRECTORY ${HOMES}/${t}${d})
        file(CHMOD ${HOMES}/${t}${d} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    endforeach()
endforeach()
