// zel-skinview: renders a layout of the skin to a PNG for review and tests.
// Exit codes: 0 written, 1 the skin, a setting or the output failed, 2 usage.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "skin_view.h"
#include "skin_view_options.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    SkinViewOptions options;
    std::string error;
    if (!CSkinViewOptions::Parse(args, options, error)) {
        std::fprintf(stderr, "zel-skinview: %s\n%s", error.c_str(), CSkinViewOptions::Usage());
        return 2;
    }
    CMessageLoop loop;
    return CSkinView::Run(options);
}
