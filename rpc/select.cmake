# Transport selection (netconfig, NETPATH, universal addresses) and error texts.
list(APPEND qx_rpc_select_sources
  src/netconfig.cc
  src/netpath.cc
  src/nettype.cc
  src/netdir.cc
  src/uaddr.cc
  src/rpc_sizes.cc
  src/clnt_errtext.cc)
