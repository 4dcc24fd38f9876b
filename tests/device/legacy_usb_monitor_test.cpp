// The USB device monitor on a scripted bulk-pipe backend: which devices it lists,
// what it tells its delegate, and how transfers are split, bounded and awaited.
#include <gtest/gtest.h>

#include <map>

#include "device/UsbMonitor.h"
#include "platform/runloop.h"
#include "tests/support/resets/device.h"
#include "tests/support/test_env.h"

namespace {

using Pipe = UsbInterfaceHandle::PipeProperties;

struct FakeInterface : UsbInterfaceHandle {
  std::vector<Pipe> pipes;  // pipe i + 1
  bool opened = false, closed = false;
  std::vector<std::pair<std::string, size_t>> transfers;  // kind, size
  std::vector<uint8_t> incoming;  // what reads bring
  uint32_t shortReads = 0;        // reads that bring this many bytes at most (0: as asked)
  bool answerAsync = true;

  IOReturn open() override { opened = true; return kIOReturnSuccess; }
  void close() override { closed = true; }
  IOReturn numberOfEndpoints(uint8_t* n) override { *n = static_cast<uint8_t>(pipes.size()); return kIOReturnSuccess; }
  IOReturn pipeProperties(uint8_t pipe, Pipe* p) override {
    if (pipe == 0 || pipe > pipes.size()) return kIOReturnBadArgument;
    *p = pipes[pipe - 1];
    return kIOReturnSuccess;
  }
  IOReturn writePipe(uint8_t, std::span<const uint8_t> bytes) override {
    transfers.emplace_back("write", bytes.size());
    return kIOReturnSuccess;
  }
  IOReturn readPipe(uint8_t, std::span<uint8_t> buffer, uint32_t* read) override {
    size_t n = std::min(buffer.size(), incoming.size());
    if (shortReads) n = std::min<size_t>(n, shortReads);
    std::copy_n(incoming.begin(), n, buffer.begin());
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<long>(n));
    *read = static_cast<uint32_t>(n);
    transfers.emplace_back("read", n);
    return kIOReturnSuccess;
  }
  IOReturn writePipeAsync(uint8_t, std::vector<uint8_t> bytes, std::function<void(IOReturn)> done) override {
    transfers.emplace_back("write-async", bytes.size());
    if (answerAsync) platform::MainQueue::post([done] { done(kIOReturnSuccess); });
    return kIOReturnSuccess;
  }
  IOReturn readPipeAsync(uint8_t, uint32_t size, std::function<void(IOReturn, std::vector<uint8_t>)> done) override {
    transfers.emplace_back("read-async", size);
    std::vector<uint8_t> data = incoming;  // a device may send more than asked
    if (answerAsync) platform::MainQueue::post([done, data] { done(kIOReturnSuccess, data); });
    return kIOReturnSuccess;
  }
};

struct FakeDevice : UsbDeviceHandle {
  uint32_t location = 0x14100000;
  std::vector<std::shared_ptr<UsbInterfaceHandle>> itfs;
  bool closed = false;
  std::string registryName() const override { return "Orvane Bulk"; }
  IOReturn locationID(uint32_t* l) override { *l = location; return kIOReturnSuccess; }
  IOReturn open() override { return kIOReturnSuccess; }
  void close() override { closed = true; }
  uint8_t numberOfConfigurations() override { return 1; }
  IOReturn configurationDescriptor(uint8_t) override { return kIOReturnSuccess; }
  IOReturn interfaces(std::vector<std::shared_ptr<UsbInterfaceHandle>>* out) override { *out = itfs; return kIOReturnSuccess; }
};

struct FakeBackend : UsbMonitorBackend {
  std::vector<std::shared_ptr<UsbDeviceHandle>> present;
  Added added;
  Terminated terminated;
  void startMatching(uint16_t, uint16_t, Added a, Terminated t) override {
    added = std::move(a);
    terminated = std::move(t);
    for (auto& d : present) added(d);
  }
};

struct RecordingDelegate : UsbMonitorDelegate {
  std::vector<std::string> events;
  void usbDidPlunIn(const DeviceObjectRef& d) override { events.push_back("in " + std::to_string(d->locationID)); }
  void usbDidRemove(const DeviceObjectRef& d) override { events.push_back("out " + std::to_string(d->locationID)); }
};

std::shared_ptr<FakeInterface> bulkInterface(uint16_t inSize, uint16_t outSize) {
  auto i = std::make_shared<FakeInterface>();
  i->pipes = {{1, 3, 8} /* interrupt IN */, {1, 2, inSize}, {0, 2, outSize}};
  return i;
}

class UsbMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::device);
    monitor().setBackend(backend);
  }
  void TearDown() override { monitor().resetForTesting(); }
  static UsbMonitor& monitor() { return UsbMonitor::sharedUsbMonitorManager(); }

  DeviceObjectRef plugIn(std::shared_ptr<FakeInterface> itf, uint32_t location = 0x14100000) {
    auto d = std::make_shared<FakeDevice>();
    d->location = location;
    d->itfs = {itf};
    backend->present = {d};
    monitor().initWithVID(0x1D5A, 0x0001, delegate);
    return monitor().getObjectByID(location);
  }

  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(UsbMonitorTest, ListsTheFirstInterfaceWithBothBulkPipes) {
  auto onlyIn = std::make_shared<FakeInterface>();
  onlyIn->pipes = {{1, 2, 64}};
  auto good = bulkInterface(64, 32);
  auto d = std::make_shared<FakeDevice>();
  d->itfs = {onlyIn, good};
  backend->present = {d};
  monitor().initWithVID(0x1D5A, 0x0001, delegate);
  auto rec = monitor().getObjectByID(0x14100000);
  ASSERT_TRUE(rec);
  EXPECT_TRUE(onlyIn->closed);
  EXPECT_EQ(rec->interface, good);
  EXPECT_EQ(rec->pipeIn, 2);
  EXPECT_EQ(rec->pipeOut, 3);
  EXPECT_EQ(rec->maxPacketSizeIn, 64);
  EXPECT_EQ(rec->maxPacketSizeOut, 32);
  EXPECT_EQ(rec->deviceName, "Orvane Bulk");
  EXPECT_EQ(delegate->events, std::vector<std::string>{"in " + std::to_string(0x14100000)});
}

TEST_F(UsbMonitorTest, DeviceWithoutBulkOutIsNotListed) {
  auto onlyIn = std::make_shared<FakeInterface>();
  onlyIn->pipes = {{1, 2, 64}, {0, 3, 64} /* interrupt OUT */, {0, 2, 0} /* bulk OUT of no size */};
  auto d = std::make_shared<FakeDevice>();
  d->itfs = {onlyIn};
  auto rec = std::make_shared<DeviceObject>();
  rec->dev = d;
  monitor().delegate = delegate;
  EXPECT_EQ(monitor().FindUSBInterface(rec), kIOReturnError);
  EXPECT_TRUE(monitor().getDeviceArray().empty());
  EXPECT_TRUE(delegate->events.empty());
}

TEST_F(UsbMonitorTest, SecondArrivalIsListedOnceAndToldAgain) {
  auto itf = bulkInterface(64, 64);
  plugIn(itf);
  auto again = std::make_shared<FakeDevice>();
  again->itfs = {bulkInterface(64, 64)};
  backend->added(again);
  EXPECT_EQ(monitor().getDeviceArray().size(), 1u);
  EXPECT_EQ(delegate->events.size(), 2u);
}

TEST_F(UsbMonitorTest, Removal) {
  auto itf = bulkInterface(64, 64);
  auto rec = plugIn(itf);
  ASSERT_TRUE(rec);
  auto dev = rec->dev;
  backend->terminated(dev, 0x12345);  // another message: ignored
  EXPECT_EQ(monitor().getDeviceArray().size(), 1u);
  backend->terminated(dev, kIOMessageServiceIsTerminated);
  EXPECT_TRUE(monitor().getDeviceArray().empty());
  EXPECT_TRUE(itf->closed);
  EXPECT_FALSE(rec->interface);
  EXPECT_EQ(delegate->events.back(), "out " + std::to_string(0x14100000));
  // an unlisted record still tells the delegate and lets go of its handles
  auto stray = std::make_shared<DeviceObject>();
  stray->locationID = 7;
  stray->interface = bulkInterface(8, 8);
  monitor().DeviceNotification(stray, kIOMessageServiceIsTerminated);
  EXPECT_EQ(delegate->events.back(), "out 7");
  EXPECT_FALSE(stray->interface);
}

TEST_F(UsbMonitorTest, WritesSplitByThePacketSize) {
  auto itf = bulkInterface(64, 64);
  auto rec = plugIn(itf);
  std::vector<uint8_t> data(65, 0xAB);
  EXPECT_EQ(monitor().WriteSync(rec, data, 64), kIOReturnSuccess);
  EXPECT_EQ(itf->transfers.back(), (std::pair<std::string, size_t>{"write-async", 64}));
  itf->transfers.clear();
  EXPECT_EQ(monitor().WriteSync(rec, data, 65), kIOReturnSuccess);
  EXPECT_EQ(itf->transfers, (std::vector<std::pair<std::string, size_t>>{{"write", 64}, {"write", 1}}));
  // more than the buffer holds, or no device
  EXPECT_EQ(monitor().WriteSync(rec, data, 66), kIOReturnBadArgument);
  EXPECT_EQ(monitor().WriteSync(nullptr, data, 1), kIOReturnNoDevice);
}

TEST_F(UsbMonitorTest, Reads) {
  auto big = bulkInterface(64, 64);
  auto rec = plugIn(big);
  big->incoming.assign(100, 0x5A);  // the device sends more than asked
  std::vector<uint8_t> buffer(16, 0);
  EXPECT_EQ(monitor().ReadSync(rec, buffer, 16), kIOReturnSuccess);
  EXPECT_EQ(big->transfers.back().first, "read-async");
  EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0x5A));
  EXPECT_EQ(monitor().ReadSync(rec, buffer, 17), kIOReturnBadArgument);

  monitor().resetForTesting();
  monitor().setBackend(backend);
  auto small = bulkInterface(4, 4);
  rec = plugIn(small, 0x22);
  small->incoming = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<uint8_t> ten(10, 0);
  EXPECT_EQ(monitor().ReadSync(rec, ten, 10), kIOReturnSuccess);
  EXPECT_EQ(ten, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(small->transfers.size(), 3u);  // 4 + 4 + 2
  // a device that stops sending ends the read instead of looping
  EXPECT_EQ(monitor().ReadSync(rec, ten, 10), kIOReturnError);
}

TEST_F(UsbMonitorTest, AsynchronousTransferIsBounded) {
  auto itf = bulkInterface(64, 64);
  auto rec = plugIn(itf);
  itf->answerAsync = false;
  monitor().transferTimeout = 0.01;  // the device never completes it
  std::vector<uint8_t> data(8, 1);
  EXPECT_EQ(monitor().WriteAsync(rec, data, 8), kIOReturnTimeout);
  EXPECT_TRUE(monitor().getDeviceArray().size() == 1);
}

TEST_F(UsbMonitorTest, NoBackendListsNothing) {
  monitor().resetForTesting();
  monitor().initWithVID(0x1D5A, 0x0001, delegate);
  EXPECT_TRUE(monitor().getDeviceArray().empty());
  EXPECT_TRUE(testenv::logContains("USB monitor: no USB bulk-pipe access on this platform"));
}

}  // namespace
