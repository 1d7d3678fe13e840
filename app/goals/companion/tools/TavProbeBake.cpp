// Writes the companion robot's prefiltered lighting environment (interface/TavLightProbe.h) as
// a KTX file, at build time, so that no robot view prefilters it at run time.
// Usage: zorvy_tav_probe_bake <output.ktx>
#include "interface/TavLightProbe.h"

#include <cstdio>
#include <fstream>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.ktx>\n", argv[0]);
        return 2;
    }
    const auto bytes = zorvy::TavLightProbe::ktx(zorvy::TavLightProbe::cube());
    const char* path = argv[1];
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (out) return 0;
    }
    std::fprintf(stderr, "%s: could not write %s\n", argv[0], path);
    std::remove(path);
    return 1;
}
