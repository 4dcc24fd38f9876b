// What every test binary runs in: a fresh temporary home (ORVANE_HOME), the source
// resources, virtual time on the main run loop, the global queue serial on the main
// queue, and the log captured.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace testenv {

// The temporary home of this test binary.
std::filesystem::path home();

// Log lines since the last clearLog(), message parts only.
std::vector<std::string> logMessages();
bool logContains(const std::string& fragment);
void clearLog();
// Installs the capturing log sink again (after a test replaced it).
void captureLog();

// Clears per-test state that lives in the platform layer: the main run loop's
// tasks and timers, the notification observers, the user defaults file, the
// settings. Fixtures call it in SetUp.
void resetPlatform();

// The layers, lowest first. resetLayers(upTo::X) puts every shared instance of layer
// X and of the layers below it back to its start state, lowest layer first: a reset
// may read the defaults, open the store or post to the run loop that a lower reset
// has just made fresh. With `from`, the layers below it are left as they are (a
// fixture that has reset them itself and installed a backend since). The platform's
// list is here; each further layer's is in tests/support/resets/<layer>.h, so a test
// binary can only name the layers it links. Fixtures call it first in SetUp.
enum class Layer { platform, foundation, config, device, voice, translate, shell };
template <Layer L>
struct UpTo {};
namespace upTo {
inline constexpr UpTo<Layer::platform> platform{};
inline constexpr UpTo<Layer::foundation> foundation{};
inline constexpr UpTo<Layer::config> config{};
inline constexpr UpTo<Layer::device> device{};
inline constexpr UpTo<Layer::voice> voice{};
inline constexpr UpTo<Layer::translate> translate{};
inline constexpr UpTo<Layer::shell> shell{};
}  // namespace upTo

// resetPlatform(), the UI model, the speech recognizers' scripts and the synthesizer.
void resetLayers(UpTo<Layer::platform>, Layer from = Layer::platform);

// The language the localized strings and the preferences read: LANG set, LANGUAGE,
// LC_ALL and LC_MESSAGES unset. Fixtures set it before the resets.
void setLanguage(const std::string& lang);

// Moves virtual time and runs what became due.
void advance(double seconds);
void runUntilIdle();

// The C library's locale set to German (de_DE.UTF-8, made once with localedef into a
// private LOCPATH under the test home) for the life of the object, as a desktop
// session's environment sets it; back to "C" after. `why` says why it could not be
// made (the "locales" package's sources missing).
class GermanLocale {
 public:
  GermanLocale();
  ~GermanLocale();
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;
  bool ok() const { return why.empty(); }
  std::string why;
};

}  // namespace testenv
