# Installs a freshly built tn.sqlite, keeping the previous one as tn.sqlite.previous.
if(EXISTS ${TARGET})
    file(RENAME ${TARGET} ${TARGET}.previous)
endif()
file(COPY_FILE ${SOURCE} ${TARGET})
