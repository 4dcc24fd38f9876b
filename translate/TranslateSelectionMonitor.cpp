#include "translate/TranslateSelectionMonitor.h"

#include "config/LanguageManger.h"
#include "platform/log.h"
#include "translate/TranslateWindowController.h"

using platform::ui::EventHub;
namespace EventMask = platform::ui::EventMask;

TranslateSelectionMonitor::TranslateSelectionMonitor() {
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      "WordEnableNotification", [this](const platform::Notification&) { beginGlobalEventMonitor(); });
}

TranslateSelectionMonitor::~TranslateSelectionMonitor() {
  platform::NotificationCenter::defaultCenter().removeObserver(observer_);
  if (monitor_) EventHub::shared().removeMonitor(*monitor_);
  platform::MainQueue::cancel(pending_);
}

void TranslateSelectionMonitor::beginGlobalEventMonitor() {
  if (monitor_) EventHub::shared().removeMonitor(*monitor_);
  monitor_.reset();
  if (!LanguageManger::sharedLanguageManger().transOpen()) return;
  monitor_ = EventHub::shared().addGlobalMonitor(
      EventMask::leftMouseDown | EventMask::leftMouseDragged, [this](const platform::ui::Event& e) {
        if (e.type == platform::ui::EventType::leftMouseDragged) {
          platform::MainQueue::cancel(pending_);
          pending_ = platform::MainQueue::postAfter(kDelay, [this] { showTranslateWindow(); });
        } else {
          WL_LOG("---NSEventMaskLeftMouseDown");
        }
      });
}

void TranslateSelectionMonitor::showTranslateWindow() {
  pending_ = {};
  if (!LanguageManger::sharedLanguageManger().transOpen()) return;
  transShow = true;
  TranslateWindowController::shared().selectionTranslate();
}
