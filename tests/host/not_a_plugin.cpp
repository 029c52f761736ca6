// A loadable module without a VST entry point, for the host's rejection path.
extern "C" __attribute__((visibility("default"))) int not_a_plugin_marker() { return 42; }
