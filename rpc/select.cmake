# Transport selection (netconfig, NETPATH, universal addresses) and error texts.
list(APPEND qx_rpc_select_sources)
