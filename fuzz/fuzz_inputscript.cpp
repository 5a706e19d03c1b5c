// The launcher's input scripts: any text ends in a script or in a refusal, in
// time; a script holds only the fifteen buttons.
#include "fuzz/fuzzsupport.h"
#include "launcher/options.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    // The launcher reads the script as text: it ends at the first zero byte.
    std::string text((const char *)pData, size);
    Options options;
    std::memset(&options, 0, sizeof(options));
    if (Options_ParseInputScript("fuzz", text.c_str(), &options))
    {
        FuzzSupport_Check(options.pInputSteps != nullptr, "a script without its steps");
        for (uint32_t i = 0; i < options.numberOfInputSteps; ++i)
            FuzzSupport_Check((options.pInputSteps[i].buttons & ~0x7FFFu) == 0, "a button beyond the fifteen");
    }
    Options_Free(&options);
    return 0;
}
