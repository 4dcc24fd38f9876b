// Fuzzes the Bluetooth LE central's reading of BlueZ's object tree: the input is a
// run of tree events (interfaces added or removed, properties changed), each
// property a D-Bus value of the kinds the mock BlueZ sends (and some it never
// does), read through the central's own value conversion. The central then answers
// which peripherals are connected, as the device link asks each second.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ble/bluez_ble.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t next() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // A D-Bus string is UTF-8 without NUL (the bus delivers no other): printable ASCII here.
  std::string text() {
    std::string s;
    for (size_t len = next() % 48; len-- && n;) s.push_back(static_cast<char>(0x20 + next() % 0x5f));
    return s;
  }
  std::vector<uint8_t> bytes() {
    std::vector<uint8_t> b;
    for (size_t len = next() % 48; len-- && n;) b.push_back(next());
    return b;
  }
};

const char* const kPaths[] = {"/org/bluez/hci0", "/org/bluez/hci1", "/org/bluez/hci0/dev_AA_BB",
                              "/org/bluez/hci0/dev_AA_BB/service0010", "/org/bluez/hci0/dev_AA_BB/service0010/char0011",
                              "/org/bluez/hci0/dev_CC"};
const char* const kInterfaces[] = {platform::bluez::kAdapter, platform::bluez::kDevice, platform::bluez::kGattService,
                                   platform::bluez::kGattChar, "org.bluez.Battery1"};
const char* const kKeys[] = {"Powered", "Address", "Name",  "Alias",   "Adapter", "Connected", "ServicesResolved",
                             "RSSI",    "UUIDs",   "UUID",  "Device",  "Service", "Flags",     "Value"};

template <class T, size_t N>
const T& pick(Bytes& in, const T (&list)[N]) {
  return list[in.next() % N];
}

sdbus::Variant value(Bytes& in) {
  switch (in.next() % 10) {
    case 0: return sdbus::Variant(in.next() % 2 == 1);
    case 1: return sdbus::Variant(static_cast<int16_t>(in.next() << 8 | in.next()));
    case 2: return sdbus::Variant(static_cast<uint16_t>(in.next() << 8 | in.next()));
    case 3: return sdbus::Variant(static_cast<int32_t>(in.next() << 24 | in.next() << 16 | in.next()));
    case 4: return sdbus::Variant(static_cast<uint32_t>(in.next()) << 24 | in.next());
    case 5: return sdbus::Variant(in.text());
    case 6: return sdbus::Variant(sdbus::ObjectPath(pick(in, kPaths)));
    case 7: {
      std::vector<std::string> list;
      for (int k = in.next() % 5; k-- > 0;) list.push_back(in.text());
      return sdbus::Variant(list);
    }
    case 8: return sdbus::Variant(in.bytes());
    default: return sdbus::Variant(static_cast<double>(in.next()));  // a kind BlueZ never sends here
  }
}

platform::BusProps props(Bytes& in) {
  std::map<std::string, sdbus::Variant> raw;
  for (int k = in.next() % 6; k-- > 0;) raw[pick(in, kKeys)] = value(in);
  return platform::busPropsOf(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::BlueZCentral* central = [] {
    fuzzenv::setUpHome();
    return platform::BlueZCentral::withoutBusForTesting(nullptr).release();  // kept: it has no bus to leave
  }();
  Bytes in{data, size};
  central->newTreeForTesting();
  for (int events = 0; in.n && events < 64; ++events) {
    const std::string path = pick(in, kPaths);
    switch (in.next() % 3) {
      case 0: {
        platform::BlueZCentral::Interfaces interfaces;
        for (int k = in.next() % 3; k-- > 0;) interfaces[pick(in, kInterfaces)] = props(in);
        central->addInterfacesForTesting(path, interfaces);
        break;
      }
      case 1: central->removeInterfacesForTesting(path, {pick(in, kInterfaces)}); break;
      default: central->changePropertiesForTesting(path, pick(in, kInterfaces), props(in)); break;
    }
  }
  for (const auto& p : central->retrieveConnectedPeripheralsWithServices({"FFF0", "1812"}))
    if (!p || p->identifier().empty()) std::abort();
  platform::RunLoop::main().runUntilIdle();
  return 0;
}
