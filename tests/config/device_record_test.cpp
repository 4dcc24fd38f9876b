#include <gtest/gtest.h>

#include "config/WLMouseInfoItem.h"
#include "config/WLUserInfoData.h"
#include "platform/user_defaults.h"
#include "tests/support/resets/config.h"
#include "tests/support/test_env.h"

using platform::UserDefaults;

class DeviceRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::config);
  }
  WLUserInfoData& state = WLUserInfoData::sharedWLUserInfoData();
};

TEST_F(DeviceRecordTest, ReadsMakeOneRecordUntilItIsDropped) {
  auto first = state.mouseInfoItem();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(state.mouseInfoItem(), first);
  first->setDeviceNum(12);
  first->setSn("ABCDEFGH12345678");
  first->setOtaList(platform::json::array({{{"Desc", "x"}}}));
  state.setMouseInfoItem(nullptr);
  auto second = state.mouseInfoItem();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->deviceNum(), 0);
  EXPECT_TRUE(second->sn().empty());
  EXPECT_TRUE(second->otaList().is_null());
  EXPECT_EQ(&WLUserInfoData::sharedWLUserInfoData(), &state);
}

TEST_F(DeviceRecordTest, NewRecordWithNothingStored) {
  WLMouseInfoItem item;
  EXPECT_EQ(item.type(), 2);
  EXPECT_EQ(item.devieType(), 0);
  EXPECT_EQ(item.dpi(), 0);
  EXPECT_EQ(item.vid(), 0);
  EXPECT_EQ(item.pid(), 0);
  EXPECT_EQ(item.led(), 0);
  EXPECT_EQ(item.power(), 0);
  EXPECT_EQ(item.deviceConnectionMode(), 0);
}

TEST_F(DeviceRecordTest, StoredFieldsOutliveTheRecord) {
  auto item = state.mouseInfoItem();
  item->setType(5);
  item->setDevieType(6);
  item->setDpi(3);
  item->setLed(1);
  item->setPower(80);
  item->setVid(0x1234);
  item->setPid(0xfedc);
  state.setMouseInfoItem(nullptr);
  UserDefaults::standard().resetForTesting();  // read back from the file

  auto fresh = state.mouseInfoItem();
  EXPECT_EQ(fresh->type(), 5);
  EXPECT_EQ(fresh->devieType(), 6);
  EXPECT_EQ(fresh->dpi(), 3);
  EXPECT_EQ(fresh->led(), 1);
  EXPECT_DOUBLE_EQ(fresh->power(), 80);
  EXPECT_EQ(fresh->vid(), 0x1234);
  EXPECT_EQ(fresh->pid(), 0xfedc);

  // An equal value changes nothing: 0 on a new record stores nothing.
  fresh->setType(0);
  EXPECT_EQ(fresh->type(), 5);
}

TEST_F(DeviceRecordTest, FieldAboveZeroWinsOverStoredValue) {
  UserDefaults::standard().setInteger(WLMouseInfoItem::kDpiKey, 4);
  WLMouseInfoItem item;
  EXPECT_EQ(item.dpi(), 4);
  item.setDpi(7);
  UserDefaults::standard().setInteger(WLMouseInfoItem::kDpiKey, 9);
  EXPECT_EQ(item.dpi(), 7);
}

TEST_F(DeviceRecordTest, VidAnswersOnlyTheStoredValue) {
  WLMouseInfoItem item;
  item.setVid(0x2345);
  EXPECT_EQ(item.vid(), 0x2345);
  UserDefaults::standard().removeObjectForKey(WLMouseInfoItem::kVidKey);
  EXPECT_EQ(item.vid(), 0);
  // Stored as an unsigned 16-bit number.
  item.setPid(0xffff);
  EXPECT_EQ(UserDefaults::standard().objectForKey(WLMouseInfoItem::kPidKey)->get<uint64_t>(), 0xffffu);
}

TEST_F(DeviceRecordTest, BluetoothMouseAnswersTheFamilyLastStoredByUsb) {
  WLMouseInfoItem usb;
  usb.setDevieType(6);
  WLMouseInfoItem ble;
  ble.setDeviceConnectionMode(2);
  EXPECT_EQ(ble.devieType(), 6);
}
