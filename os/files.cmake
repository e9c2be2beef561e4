# Buffered streams, installation paths, host names, files and locks.
list(APPEND qx_os_sources)
