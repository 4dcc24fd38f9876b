// The shared instances of the voice layer, reset after the layers below.
#pragma once

#include "tests/support/resets/device.h"
#include "voice/AudioMonitorServiceManger.h"
#include "voice/MicrosoftAsrServices.h"
#include "voice/SearchCmdManager.h"
#include "voice/SpeechParsingManager.h"
#include "voice/WLAIUIWebApiAsrService.h"
#include "voice/WLASRTransferWebApiService.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLSpeechViewShow.h"
#include "voice/WLSystemAsrService.h"
#include "voice/WLiFlyWebApiAsrService.h"

namespace testenv {

inline void resetLayers(UpTo<Layer::voice>, Layer from = Layer::platform) {
  resetLayers(upTo::device, from);
  if (from > Layer::voice) return;
  WLAudioObjectManager::sharedManager().resetForTesting();
  WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService().resetForTesting();
  WLAIUIWebApiAsrService::sharedWLAIUIWebApiAsrService().resetForTesting();
  WLASRTransferAsrService::sharedWLASRTransferAsrService().resetForTesting();  // and its web API service
  MicrosoftAsrServices::sharedMicrosoftAsrServices().resetForTesting();
  WLSystemAsrService::sharedWLSystemAsrService().resetForTesting();
  SearchCmdManager::sharedSearchCmdManager().resetForTesting();
  SpeechParsingManager::sharedSpeechParsingManager().resetForTesting();
  WLSpeechViewShow::sharedWLSpeechViewShow().resetForTesting();
  AudioMonitorServiceManger::sharedAudioMonitorServiceManger().resetForTesting();
}

}  // namespace testenv
