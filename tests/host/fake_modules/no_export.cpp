// A loadable module that does not export the factory.
extern "C" __attribute__((visibility("default"))) int load_some_other_script() {
    return 0;
}
