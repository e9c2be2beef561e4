# List container, currency detail lists, processes, logging, time and threads.
list(APPEND qx_os_sources)
