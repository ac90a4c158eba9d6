#pragma once

// Control surface of the scripted test engine, a stand-in for the face-kit engine library that tests
// load with dlopen alongside the bridge (same handle, so the script persists while both hold it).

#include <cstdint>

#include "platform/cf/Value.h"

extern "C" {

enum KanvelTestCallbackMode : std::int32_t {
  kTestCallbackSynchronous = 0,  // inside Process, before it returns
  kTestCallbackNever = 1,
  kTestCallbackLate = 2,         // from another thread after lateMilliseconds
  kTestCallbackWithoutResult = 3,
  kTestCallbackTwice = 4,        // the scripted result, then an empty dictionary
};

enum KanvelTestThrow : std::int32_t { kTestThrowNone = 0, kTestThrowInCreate = 1, kTestThrowInProcess = 2, kTestThrowInSemantics = 4 };

struct KanvelTestEngineScript {
  std::int32_t createResult = 0;
  bool createReturnsTracker = true;
  std::int32_t processResult = 0;
  std::int32_t semanticsResult = 0;
  std::int32_t callbackMode = kTestCallbackSynchronous;
  std::int32_t lateMilliseconds = 0;
  std::int32_t throwIn = kTestThrowNone;
  bool throwWithoutMessage = false;
  kanvel::cf::Dictionary* result = nullptr;     // retained by the engine
  kanvel::cf::Dictionary* semantics = nullptr;  // retained; Copy hands out a fresh reference
};

typedef void (*KanvelTestEngineSetScriptFunction)(const KanvelTestEngineScript*);
typedef kanvel::cf::Dictionary* (*KanvelTestEngineCopyDictionaryFunction)(void);
typedef std::int32_t (*KanvelTestEngineCountFunction)(void);
typedef void (*KanvelTestEngineWaitFunction)(void);

// KanvelTestEngineSetScript, KanvelTestEngineCopyLastOptions, KanvelTestEngineCopyLastFrame,
// KanvelTestEngineProcessCount, KanvelTestEngineLateDeliveries, KanvelTestEngineJoinLateCallbacks.
}
