#include "converter/conversion_request.h"
#include "pc/pc.h"

int main() {
    pc::install(pc::program_config());
    int code = run_converter();
    pc::shutdown();
    return code;
}
