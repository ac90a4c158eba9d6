/*
 * Pins down the JSON text exchanged with the VTube Studio API, in both directions. Outgoing tests
 * build envelopes and parameter injections, then parse the text again to compare ids and floats.
 * Incoming tests run frames through decodeText or decodeBinary, which yield either a message or
 * the reason there is none, and then hand-built APIResponse values through the reply readers. The
 * encoder test keeps one encoder across many ticks and holds it against a fresh one at each. The
 * tests share no fixture; the locale override one of them sets is global and is cleared again
 * there.
 */
#include "outputs/vts/VTubeStudioMessages.h"

#include "outputs/vts/VTSInjectionEncoder.h"
#include "outputs/vts/VTubeStudioParameterMapper.h"
#include "settings/L10n.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kanvel::vts {
namespace {

using nlohmann::json;

TEST(VTubeStudioMessagesTest, EnvelopeCarriesTheApiNameVersionIdAndAnObjectForData) {
  // The data passed in is a null json, and the envelope must still carry an empty object for it.
  json envelope = messages::envelope(messages::requestID(1), "APIStateRequest", json());
  EXPECT_EQ(envelope, (json{{"apiName", "VTubeStudioPublicAPI"},
                            {"apiVersion", "1.0"},
                            {"requestID", "oculet-1"},
                            {"messageType", "APIStateRequest"},
                            {"data", json::object()}}));
  auto text = messages::encode(envelope);
  ASSERT_TRUE(text.ok());
  // The comparison above works on parsed values, so the text is checked as well: compact, with no
  // space after the colon and no line break.
  EXPECT_NE(text.value().find(R"("data":{})"), std::string::npos);
  EXPECT_EQ(text.value().find('\n'), std::string::npos);
  EXPECT_EQ(messages::requestID(1234567), "oculet-1234567");
}

TEST(VTubeStudioMessagesTest, TextThatIsNotUTF8FailsToEncode) {
  // The bytes ff fe can't occur in UTF-8, and nlohmann's dump throws on such a string by default.
  // The failure has to come back as an error of kind encode, not as an exception.
  auto text = messages::encode(messages::envelope("oculet-2", "AuthenticationRequest",
                                                  messages::authenticationRequestData("\xff\xfe")));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind, VTSError::Kind::encode);
}

TEST(VTubeStudioMessagesTest, InjectionTextParsesBackToTheSameFloats) {
  // Seven values go in. NAN and infinity have no JSON form, so five come out, and the two
  // TongueOut entries land at indices 3 and 4.
  const std::vector<ParameterValue> values = {
      {"FaceAngleX", 12.31f}, {"EyeOpenLeft", 0.1f}, {"Odd\"Name\\", -0.0000123f}, {"Bad", NAN},
      {"Inf", std::numeric_limits<float>::infinity()}, {"TongueOut", 1}, {"TongueOut", 0}};
  std::string text = messages::encodeInjection("oculet-9", values, true);
  json parsed = json::parse(text);
  EXPECT_EQ(parsed["apiName"], "VTubeStudioPublicAPI");
  EXPECT_EQ(parsed["requestID"], "oculet-9");
  EXPECT_EQ(parsed["messageType"], "InjectParameterDataRequest");
  EXPECT_EQ(parsed["data"]["faceFound"], true);
  EXPECT_EQ(parsed["data"]["mode"], "set");
  // Values that JSON cannot carry are left out; duplicates stay, in order.
  const auto& out = parsed["data"]["parameterValues"];
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0]["id"], "FaceAngleX");
  // JSON numbers are read as doubles, so the value is narrowed to float before comparing: 12.31 as
  // a double isn't equal to 12.31f.
  EXPECT_EQ(static_cast<float>(out[0]["value"].get<double>()), 12.31f);
  EXPECT_EQ(static_cast<float>(out[1]["value"].get<double>()), 0.1f);
  // The float must be written in its short form. Widened to double first, 0.1f would print as
  // 0.10000000149011612, which still parses back to the same float, so the check above would miss
  // it.
  EXPECT_NE(text.find(R"("value":0.1})"), std::string::npos);
  EXPECT_EQ(out[2]["id"], "Odd\"Name\\");
  EXPECT_EQ(static_cast<float>(out[2]["value"].get<double>()), -0.0000123f);
  EXPECT_EQ(out[3]["id"], "TongueOut");
  EXPECT_EQ(out[4]["id"], "TongueOut");
}

TEST(VTSInjectionEncoder, IdsChangingBetweenTicksNeverLeaveStaleText) {
  // Full-size list with distinct positions for the standard and the custom names. The variants
  // below differ from it in ids, order, length or a dropped value, each a way for text kept from
  // the previous tick to be wrong.
  std::vector<ParameterValue> all;
  for (const auto id : VTubeStudioParameterMapper::standardParameterIDs()) all.push_back({std::string(id), 0});
  for (const auto id : VTubeStudioParameterMapper::arkitCustomNames()) all.push_back({std::string(id), 0});
  std::vector<ParameterValue> renamed = all;  // same count, two ids differ, one needs escaping
  renamed[3].id = "Quoted\"Id";
  renamed[40].id = "MouthSmile2";
  // Same ids and same count, but in reverse order: comparing the count or the set of ids wouldn't
  // notice the change.
  const std::vector<ParameterValue> reordered(all.rbegin(), all.rend());
  const std::vector<ParameterValue> shorter(all.begin(), all.begin() + 10);
  std::vector<ParameterValue> gap = all;  // a value JSON cannot carry between two it can
  gap[1].value = NAN;
  // The order matters, since each tick tests the step from the one before: unchanged lists, two
  // ids renamed and restored, reversed, cut to ten, grown again, emptied, then a dropped value
  // coming and going.
  const std::vector<std::vector<ParameterValue>> ticks = {all, all, renamed, renamed, all, reordered, shorter,
                                                          all, {}, gap, all, gap};
  VTSInjectionEncoder reused;
  for (size_t t = 0; t < ticks.size(); ++t) {
    std::vector<ParameterValue> values = ticks[t];
    for (size_t i = 0; i < values.size(); ++i) {
      // Numbers move at each tick too, so old number text would show up. Entry 2 is 7/7 = 1 at
      // tick 1 and 8/7 = 1.142857... at tick 2, which also changes its length. NAN is left in
      // place to keep the gap.
      if (!std::isnan(values[i].value)) values[i].value = static_cast<float>(i * 3 + t) / 7.0f;
    }
    // The id grows from oculet-9 to oculet-10 between ticks 9 and 10, so the text ahead of the
    // values changes length as well.
    const std::string id = messages::requestID(t);
    const std::string text = reused.encode(id, values, t % 2 == 0);
    // A new encoder has no earlier tick to carry over, so its text is the reference. The parsed
    // comparison below catches mistakes that both encoders would make alike.
    EXPECT_EQ(text, VTSInjectionEncoder().encode(id, values, t % 2 == 0)) << "tick " << t;
    const json sent = json::parse(text)["data"]["parameterValues"];
    std::vector<ParameterValue> expected = values;
    // NAN is the one value in these lists that JSON can't carry, so the gap ticks expect one entry
    // fewer, with the later entries moved up by one.
    std::erase_if(expected, [](const ParameterValue& p) { return std::isnan(p.value); });
    // Must stop the test on a mismatch: the loop indexes a const json array, where nlohmann
    // doesn't check the bounds.
    ASSERT_EQ(sent.size(), expected.size()) << "tick " << t;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(sent[i]["id"], expected[i].id) << "tick " << t << " at " << i;
      EXPECT_EQ(static_cast<float>(sent[i]["value"].get<double>()), expected[i].value) << "tick " << t;
    }
  }
}

TEST(VTubeStudioMessagesTest, IncomingFramesAreReadByTheirRules) {
  struct Case {
    std::string text;
    bool decoded;
    std::string requestID;
    std::string messageType;
    json data;
    std::optional<std::string> errorMessage;
    std::optional<int64_t> errorID;
  };
  // A requestID or messageType that isn't a string reads as empty, and data that isn't an object
  // reads as {}. For APIError the message and id come from data; without data the message falls
  // back to the type name and the id stays unset. A list of name and value pairs, such as {{"a",
  // 1}}, builds a json object.
  const std::vector<Case> cases = {
      {R"({"requestID":"oculet-3","messageType":"X","data":{"a":1}})", true, "oculet-3", "X", {{"a", 1}}, {}, {}},
      {R"({"requestID":7,"messageType":null,"data":[1]})", true, "", "", json::object(), {}, {}},
      {R"({"requestID":"oculet-4","messageType":"APIError","data":{"errorID":50,"message":"denied"}})", true,
       "oculet-4", "APIError", {{"errorID", 50}, {"message", "denied"}}, "denied", 50},
      {R"({"requestID":"oculet-5","messageType":"APIError"})", true, "oculet-5", "APIError", json::object(),
       "APIError", {}},
      {R"([1,2])", false, "", "", {}, {}, {}},
      {R"({not json)", false, "", "", {}, {}, {}},
  };
  for (const Case& c : cases) {
    auto message = messages::decodeText(c.text);
    ASSERT_EQ(message.ok(), c.decoded) << c.text;
    // Frames that don't decode have no message to look into, so the remaining columns of their
    // rows are placeholders.
    if (!message) continue;
    EXPECT_EQ(message->requestID, c.requestID) << c.text;
    EXPECT_EQ(message->response.messageType, c.messageType) << c.text;
    EXPECT_EQ(message->response.data, c.data) << c.text;
    EXPECT_EQ(message->response.errorMessage, c.errorMessage) << c.text;
    EXPECT_EQ(message->response.errorID, c.errorID) << c.text;
  }
}

// Balanced empty arrays: nested(2) is [[]].
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(VTubeStudioMessagesTest, FramesNestedBeyondTheBoundAreDroppedAsMalformed) {
  // The value sits inside data, inside the envelope, so a frame is two levels deeper than its
  // value.
  auto frame = [](const std::string& value) {
    return R"({"requestID":"oculet-1","messageType":"X","data":{"deep":)" + value + "}}";
  };
  EXPECT_EQ(messages::decodeText(frame(nested(1'000'000))).error(), UnreadableFrame::nestedTooDeep);
  EXPECT_EQ(messages::decodeText(frame(nested(64))).error(), UnreadableFrame::nestedTooDeep);  // 66 levels with the envelope
  const std::string bytes = frame(nested(1'000'000));
  // The bound has to hold for binary frames as well, not just for text ones.
  EXPECT_FALSE(messages::decodeBinary(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  // 30 levels and the two around them make 32, which must pass. Together with the 66 above, this
  // leaves the exact bound open between the two.
  auto shallow = messages::decodeText(frame(nested(30)));
  ASSERT_TRUE(shallow.ok());
  EXPECT_EQ(shallow->requestID, "oculet-1");
}

TEST(VTubeStudioMessagesTest, BinaryFramesMustBeUTF8) {
  std::string reply = R"({"requestID":"oculet-1","messageType":"APIStateResponse","data":{}})";
  std::vector<uint8_t> good(reply.begin(), reply.end());
  ASSERT_TRUE(messages::decodeBinary(good).ok());
  EXPECT_EQ(messages::decodeBinary(good)->requestID, "oculet-1");
  std::vector<uint8_t> bad = good;
  // Byte 20 is the hyphen in oculet-1, inside a quoted string. The JSON structure stays whole, so
  // the error must name the encoding and not the syntax.
  bad[20] = 0xff;
  EXPECT_EQ(messages::decodeBinary(bad).error(), UnreadableFrame::binaryNotText);
}

// Why a frame is no message, as the client tells the user: text cut off is told apart from text
// that was never JSON.
TEST(VTubeStudioMessagesTest, AnUnreadableFrameSaysWhyItIsNoMessage) {
  struct Case {
    std::string text;
    UnreadableFrame problem;
  };
  // cutShort is for text that begins as JSON and ends inside an open string, array or object.
  // Empty or blank text ends early too but counts as notJSON, as does a complete object with
  // something after it. Valid JSON of another kind, even a bare 42, is notAnObject.
  const std::vector<Case> cases = {
      {R"({"requestID":"oculet-1","messageType":"AuthenticationTokenRes)", UnreadableFrame::cutShort},
      {R"({"requestID":"oculet-1","data":{"a":[1,2)", UnreadableFrame::cutShort},
      {"", UnreadableFrame::notJSON},
      {"  \n", UnreadableFrame::notJSON},
      {"Hello, I am not VTube Studio", UnreadableFrame::notJSON},
      {R"({"requestID":"oculet-1"} trailing)", UnreadableFrame::notJSON},
      {R"({"requestID":oculet-1})", UnreadableFrame::notJSON},
      {"[1,2,3]", UnreadableFrame::notAnObject},
      {R"("a string")", UnreadableFrame::notAnObject},
      {"42", UnreadableFrame::notAnObject},
  };
  for (const Case& c : cases) {
    const auto decoded = messages::decodeText(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error(), c.problem) << c.text;
  }
  // Data that is there but no object reads as {}, and is marked for the replies whose data matters.
  EXPECT_TRUE(messages::decodeText(R"({"requestID":"oculet-1","data":[1]})")->response.dataIllTyped);
  // An explicit null is marked like an array, while a frame without the data key, below, is not.
  EXPECT_TRUE(messages::decodeText(R"({"requestID":"oculet-1","data":null})")->response.dataIllTyped);
  EXPECT_FALSE(messages::decodeText(R"({"requestID":"oculet-1","data":{}})")->response.dataIllTyped);
  EXPECT_FALSE(messages::decodeText(R"({"requestID":"oculet-1"})")->response.dataIllTyped);
}

TEST(VTubeStudioMessagesTest, NumbersOfAnyJSONKindReadAsFloats) {
  // The value of u is 2^64 - 1, too large for a signed 64-bit integer, so nlohmann keeps it as
  // unsigned, a third number kind next to signed and float. A float can't hold it exactly, so just
  // its presence is checked.
  json data = json::parse(R"({"i":2,"f":0.5,"u":18446744073709551615,"s":"2","b":true,"n":null})");
  EXPECT_EQ(messages::floatValue(data, "i"), 2.0f);
  EXPECT_EQ(messages::floatValue(data, "f"), 0.5f);
  EXPECT_TRUE(messages::floatValue(data, "u").has_value());
  EXPECT_EQ(messages::floatValue(data, "s"), std::nullopt);
  // Needs an explicit check of the kind: nlohmann's get<float> would accept true and return 1.
  EXPECT_EQ(messages::floatValue(data, "b"), std::nullopt);
  EXPECT_EQ(messages::floatValue(data, "n"), std::nullopt);
  EXPECT_EQ(messages::floatValue(data, "missing"), std::nullopt);
}

TEST(VTubeStudioMessagesTest, TokenAndAuthenticationReplies) {
  auto reply = [](std::string type, json data, std::optional<std::string> error = {}) {
    return APIResponse{std::move(type), std::move(data), std::move(error), {}};
  };
  EXPECT_EQ(messages::readTokenReply(reply("AuthenticationTokenResponse", {{"authenticationToken", "t"}})).value(), "t");
  EXPECT_EQ(messages::readTokenReply(reply("AuthenticationTokenResponse", {{"authenticationToken", ""}})).error(),
            VTSError::api("token denied"));
  // A missing token counts as a denial, the same as an empty one.
  EXPECT_EQ(messages::readTokenReply(reply("AuthenticationTokenResponse", json::object())).error(),
            VTSError::api("token denied"));
  // Not a refusal but a malformed answer: another type, data that is no object, a token that is no text.
  L10n::setOverrideLocale("en");
  EXPECT_EQ(messages::readTokenReply(reply("Other", {{"authenticationToken", "t"}})).error(),
            VTSError::protocol(L10n::t("vts.error.token_reply_type", std::string("Other"))));
  APIResponse arrayData = reply("AuthenticationTokenResponse", json::object());
  // Decoding replaces ill-typed data with {}, so this flag is all that tells the reply from the
  // one with a missing token above. Without it the result would be "token denied".
  arrayData.dataIllTyped = true;
  EXPECT_EQ(messages::readTokenReply(arrayData).error(), VTSError::protocol(L10n::t("vts.error.token_reply_data")));
  EXPECT_EQ(messages::readTokenReply(reply("AuthenticationTokenResponse", {{"authenticationToken", 7}})).error(),
            VTSError::protocol(L10n::t("vts.error.token_reply_token")));
  // The override outlives the test, so it must be cleared here. An ASSERT between setting and
  // clearing it could return early and leave it on for later tests.
  L10n::setOverrideLocale(std::nullopt);

  struct Case {
    std::string type;
    json authenticated;
    bool accepted;
  };
  // Acceptance takes both the right message type and the boolean true. The string "true" and the
  // number 1 aren't converted.
  for (const Case& c : std::vector<Case>{{"AuthenticationResponse", true, true},
                                         {"AuthenticationResponse", "true", false},
                                         {"AuthenticationResponse", 1, false},
                                         {"AuthenticationResponse", false, false},
                                         {"APIStateResponse", true, false}}) {
    EXPECT_EQ(messages::readAuthenticationReply(reply(c.type, {{"authenticated", c.authenticated}})), c.accepted)
        << c.type << " " << c.authenticated.dump();
  }
}

TEST(VTubeStudioMessagesTest, ListRepliesSkipMalformedEntries) {
  APIResponse inputs{"InputParameterListResponse", json::parse(R"({
    "customParameters": [{"name":"JawOpen","max":2}, {"name":"EyeWideLeft"}, {"max":3}, 5, {"name":7}],
    "defaultParameters": [{"name":"FaceAngleX"}, "x", {"name":"EyeLeftX","min":-1,"max":1.0},
      {"name":"MouthX","min":1,"max":-1}, {"name":"Brows","min":0}, {"name":"TongueOut","min":"0","max":1}]})"),
                      {}, {}};
  auto list = messages::readInputParameterList(inputs);
  // The entry without a name, the bare 5 and the numeric name are skipped without losing the valid
  // entries beside them.
  EXPECT_EQ(list.customNames, (std::vector<std::string>{"JawOpen", "EyeWideLeft"}));
  EXPECT_EQ(list.customMaxima.at("JawOpen"), 2.0f);
  // EyeWideLeft declares no max, so it gets 1.
  EXPECT_EQ(list.customMaxima.at("EyeWideLeft"), 1.0f);
  // A bad range costs a parameter its range but not its name: MouthX has its bounds reversed,
  // Brows lacks a max and TongueOut gives its min as text, yet all three are listed.
  EXPECT_EQ(list.defaultNames, (std::vector<std::string>{"FaceAngleX", "EyeLeftX", "MouthX", "Brows", "TongueOut"}));
  // Only a range with two numbers, the lower first, is VTube Studio's declared range.
  using messages::InputRange;
  EXPECT_EQ(list.defaultRanges, (std::unordered_map<std::string, InputRange>{{"EyeLeftX", InputRange{-1, 1}}}));
  // A default-built response, with no type and no data, gives an empty list instead of failing.
  EXPECT_TRUE(messages::readInputParameterList(APIResponse{}).customNames.empty());

  json model = json::parse(R"({"modelLoaded":true,"modelID":"m","modelName":"M",
    "parameters":[{"name":"ParamA","value":0.5,"min":-1,"max":2,"defaultValue":0},{"name":"ParamB"},{"value":1}]})");
  auto loaded = messages::readLive2DParameterList(APIResponse{"Live2DParameterListResponse", model, {}, {}});
  EXPECT_EQ(loaded.modelID, "m");
  ASSERT_EQ(loaded.parameters.size(), 2u);
  EXPECT_EQ(loaded.parameters[0], (messages::Live2DParameterReading{"ParamA", 0.5f, -1, 2, 0}));
  // ParamB has a name alone, so the rest is filled in: value 0, range 0 to 1, default 0. The third
  // entry has no name and is dropped, hence two readings.
  EXPECT_EQ(loaded.parameters[1], (messages::Live2DParameterReading{"ParamB", 0, 0, 1, 0}));
  // The model's id and parameters are still in the data here. Unless modelLoaded is the boolean
  // true they must be ignored, so the text "true" and null count as no model.
  for (json flag : {json(false), json("true"), json()}) {
    model["modelLoaded"] = flag;
    auto none = messages::readLive2DParameterList(APIResponse{"Live2DParameterListResponse", model, {}, {}});
    EXPECT_TRUE(none.parameters.empty());
    EXPECT_TRUE(none.modelID.empty());
  }

  // Names are gathered over all expressions into a set, so P1, listed twice, appears once. The
  // numeric name and the expression without parameters add nothing.
  json expressions = json::parse(R"({"expressions":[{"parameters":[{"name":"P1"},{"name":3}]},{"file":"x"},
    {"parameters":[{"name":"P2"},{"name":"P1"}]}]})");
  EXPECT_EQ(messages::readExpressionParameterNames(APIResponse{"ExpressionStateResponse", expressions, {}, {}}),
            (std::set<std::string>{"P1", "P2"}));
}

}  // namespace
}  // namespace kanvel::vts
