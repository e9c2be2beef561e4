# Tests of transport selection and error texts.
qx_add_test(rpc_select_test netconfig_test.cc netpath_test.cc netdir_test.cc uaddr_test.cc
  errtext_test.cc)
qx_add_test(rpc_select_thread_test netdir_thread_test.cc LABELS threaded)
