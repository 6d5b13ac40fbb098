#include "app/warmup.h"

#include "ui/kit/chromeicons.h"
#include "ui/kit/skins.h"

#include <dlfcn.h>

namespace velmora {

namespace {

// The font configuration is loaded by the first use of fontconfig, whoever makes it; Qt's loads it in
// the middle of building the window. The library is mapped already (Qt's GUI module needs it), so it is
// looked up rather than linked; where there is none, Qt finds its fonts its own way and nothing is lost.
void LoadFontConfiguration() {
    using InitFn = int (*)();
    if (auto* init = reinterpret_cast<InitFn>(dlsym(RTLD_DEFAULT, "FcInit"))) {
        init();
    }
}

} // namespace

StartWarmUp::StartWarmUp()
    : m_done(std::async(std::launch::async, [] {
          LoadFontConfiguration();
          BuiltInSkins();
          LoadChromeIconDrawings();
      })) {}

StartWarmUp::~StartWarmUp() {
    m_done.wait();
}

} // namespace velmora
