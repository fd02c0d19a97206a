// SPDX-License-Identifier: MIT
// The server as a module: its one visible name.
#include "outputs/web/serve_module.h"

#include "outputs/web/serve.h"

extern "C" __attribute__((visibility("default"))) const serve_entry glovescope_serve = {
    serve_allow,
    serve_open,
    serve_idle,
    serve_close,
};
