#!/usr/bin/python3
"""A stand-in for VTube Studio's plugin API on loopback, for the client's tests.

It speaks the plugin API as VTube Studio documents it (envelope, authentication with a token the
user allows, the input-parameter list, parameter creation and deletion, injection, the Live2D
parameter list and the expression state) with VTube Studio's error ids, and can be told to
misbehave: hold, drop, duplicate or garble replies, answer with an APIError, refuse tokens and
report that no model is loaded.

Control is by JSON lines: commands on standard input, events on standard output.
  events:   {"event": "listening", "port": N}
            {"event": "connected", "connection": K}
            {"event": "request", "connection": K, "messageType": T, "requestID": I, "data": {...}}
            {"event": "closed", "connection": K, "code": C}
            {"event": "ack", "seq": S}                       after each command
  commands: {"seq": S, "cmd": "configure", ...state fields...}
            {"seq": S, "cmd": "rule", "messageType": T, "action": "answer"|"drop"|"hold"|"error",
             "errorID": N, "message": M, "duplicate": B, "garbleBefore": B, "binary": B}
            {"seq": S, "cmd": "release", "messageType": T}  sends the held replies of that type
            {"seq": S, "cmd": "answerToken", "allow": B}     the user's answer to a waiting token request
            {"seq": S, "cmd": "disconnectAll", "code": C}    closes every plugin connection (VTube Studio quits)
            {"seq": S, "cmd": "sendNested", "depth": D, "requestID": I}
                                                             an unsolicited frame whose "data" holds D nested arrays
            {"seq": S, "cmd": "dumpState"}                   emits {"event": "state", "customParameters": {...}}
            {"seq": S, "cmd": "sync"}                        only the ack: every earlier event has been written
The server ends when standard input closes. Run it with /usr/bin/python3 (Debian's websockets).
"""

import asyncio
import json
import sys
import threading

import websockets

# VTube Studio's error ids (ErrorID.cs of its public API).
REQUEST_TYPE_UNKNOWN = 7
REQUEST_REQUIRES_AUTHENTICATION = 8
TOKEN_REQUEST_DENIED = 50
AUTHENTICATION_TOKEN_MISSING = 100
CUSTOM_PARAM_NAME_INVALID = 350
CUSTOM_PARAM_DEFAULT_PARAM_NAME_NOT_ALLOWED = 354
CUSTOM_PARAM_DELETION_NOT_FOUND = 401
INJECT_DATA_VALUE_INVALID = 451
INJECT_DATA_PARAM_NAME_NOT_FOUND = 453

DEFAULT_PARAMETERS = [
    "FacePositionX", "FacePositionY", "FacePositionZ", "FaceAngleX", "FaceAngleY", "FaceAngleZ",
    "MouthSmile", "MouthOpen", "Brows", "TongueOut", "EyeOpenLeft", "EyeOpenRight", "EyeLeftX",
    "EyeLeftY", "EyeRightX", "EyeRightY", "CheekPuff", "FaceAngry", "BrowLeftY", "BrowRightY",
    "MouthX", "MousePositionX", "MousePositionY", "VoiceVolume", "VoiceFrequency",
]

# The ranges VTube Studio declares for its default parameters: the gaze, MouthX and the mouse
# position are signed; the head angles and positions span -30..30; the rest 0..1.
SIGNED = {"EyeLeftX", "EyeLeftY", "EyeRightX", "EyeRightY", "MouthX", "MousePositionX", "MousePositionY"}
HEAD = {"FaceAngleX", "FaceAngleY", "FaceAngleZ", "FacePositionX", "FacePositionY", "FacePositionZ"}
DEFAULT_RANGES = {n: [-1, 1] if n in SIGNED else [-30, 30] if n in HEAD else [0, 1] for n in DEFAULT_PARAMETERS}

state = {
    "tokenAnswer": "allow",          # allow | deny | wait
    "issueToken": "mock-token-1",
    "validTokens": [],
    "tokenResponseWithoutToken": False,
    "defaultParameters": list(DEFAULT_PARAMETERS),
    "defaultRanges": dict(DEFAULT_RANGES),  # name -> [min, max]; a name without one is sent without both
    "customParameters": {},          # name -> {"min", "max", "defaultValue"}
    "modelLoaded": True,
    "modelID": "mock-model",
    "modelName": "Mock Model",
    "live2DParameters": [{"name": "ParamAngleX", "value": 0, "min": -30, "max": 30, "defaultValue": 0}],
    "expressions": [],
}
rules = {}
held = {}            # messageType -> [(ws, reply text, binary)]
waiting_tokens = []  # (ws, requestID)
connections = {}
next_connection = [0]


def emit(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def reply(request_id, message_type, data):
    return {
        "apiName": "VTubeStudioPublicAPI",
        "apiVersion": "1.0",
        "timestamp": 1625405710728,
        "requestID": request_id,
        "messageType": message_type,
        "data": data,
    }


def api_error(request_id, error_id, message):
    return reply(request_id, "APIError", {"errorID": error_id, "message": message})


def answer(message, session):
    """The reply VTube Studio would send, or None while the user has to decide."""
    request_id = message.get("requestID", "")
    kind = message.get("messageType", "")
    data = message.get("data") or {}
    if kind == "APIStateRequest":
        return reply(request_id, "APIStateResponse", {
            "active": True, "vTubeStudioVersion": "mock", "currentSessionAuthenticated": session["authenticated"]})
    if kind == "AuthenticationTokenRequest":
        if state["tokenAnswer"] == "wait":
            waiting_tokens.append((session["ws"], request_id))
            return None
        return token_reply(request_id, state["tokenAnswer"] == "allow")
    if kind == "AuthenticationRequest":
        token = data.get("authenticationToken")
        if not token:
            return api_error(request_id, AUTHENTICATION_TOKEN_MISSING, "Authentication token missing.")
        ok = token in state["validTokens"]
        session["authenticated"] = ok
        return reply(request_id, "AuthenticationResponse", {
            "authenticated": ok, "reason": "Token valid." if ok else "Token invalid."})
    if not session["authenticated"]:
        return api_error(request_id, REQUEST_REQUIRES_AUTHENTICATION, "Request requires authentication.")
    if kind == "InputParameterListRequest":
        return reply(request_id, "InputParameterListResponse", {
            "modelLoaded": state["modelLoaded"], "modelName": state["modelName"], "modelID": state["modelID"],
            "customParameters": [dict(name=n, addedBy="kanvel", value=0, **p)
                                 for n, p in state["customParameters"].items()],
            "defaultParameters": [default_parameter(n) for n in state["defaultParameters"]]})
    if kind == "ParameterCreationRequest":
        name = data.get("parameterName", "")
        if name in state["defaultParameters"]:
            return api_error(request_id, CUSTOM_PARAM_DEFAULT_PARAM_NAME_NOT_ALLOWED, "Default parameter name.")
        if not (4 <= len(name) <= 32 and name.isalnum()):
            return api_error(request_id, CUSTOM_PARAM_NAME_INVALID, "Parameter name invalid.")
        state["customParameters"][name] = {
            "min": data.get("min", 0), "max": data.get("max", 1), "defaultValue": data.get("defaultValue", 0)}
        return reply(request_id, "ParameterCreationResponse", {"parameterName": name})
    if kind == "ParameterDeletionRequest":
        name = data.get("parameterName", "")
        if state["customParameters"].pop(name, None) is None:
            return api_error(request_id, CUSTOM_PARAM_DELETION_NOT_FOUND, "Parameter not found.")
        return reply(request_id, "ParameterDeletionResponse", {"parameterName": name})
    if kind == "InjectParameterDataRequest":
        known = set(state["defaultParameters"]) | set(state["customParameters"])
        for value in data.get("parameterValues") or []:
            if value.get("id") not in known:
                return api_error(request_id, INJECT_DATA_PARAM_NAME_NOT_FOUND,
                                 "Parameter %s not found." % value.get("id"))
            number = value.get("value")
            if not isinstance(number, (int, float)) or isinstance(number, bool) or abs(number) > 1000000:
                return api_error(request_id, INJECT_DATA_VALUE_INVALID, "Value invalid.")
        return reply(request_id, "InjectParameterDataResponse", {})
    if kind == "Live2DParameterListRequest":
        loaded = state["modelLoaded"]
        return reply(request_id, "Live2DParameterListResponse", {
            "modelLoaded": loaded, "modelName": state["modelName"] if loaded else "",
            "modelID": state["modelID"] if loaded else "",
            "parameters": state["live2DParameters"] if loaded else []})
    if kind == "ExpressionStateRequest":
        return reply(request_id, "ExpressionStateResponse", {
            "modelLoaded": state["modelLoaded"], "expressions": state["expressions"]})
    return api_error(request_id, REQUEST_TYPE_UNKNOWN, "Unknown request type.")


def default_parameter(name):
    entry = {"name": name, "addedBy": "VTube Studio", "value": 0, "defaultValue": 0}
    if name in state["defaultRanges"]:
        entry["min"], entry["max"] = state["defaultRanges"][name]
    return entry


def token_reply(request_id, allow):
    if not allow:
        return api_error(request_id, TOKEN_REQUEST_DENIED, "User has denied API access for your plugin.")
    if state["tokenResponseWithoutToken"]:
        return reply(request_id, "AuthenticationTokenResponse", {})
    token = state["issueToken"]
    if token not in state["validTokens"]:
        state["validTokens"].append(token)
    return reply(request_id, "AuthenticationTokenResponse", {"authenticationToken": token})


async def deliver(ws, text, binary):
    try:
        await ws.send(text.encode("utf-8") if binary else text)
    except websockets.ConnectionClosed:
        pass


async def respond(ws, message_type, response):
    rule = rules.get(message_type, {})
    action = rule.get("action", "answer")
    if action == "drop":
        return
    if action == "error":
        response = api_error(response["requestID"], rule.get("errorID", 0), rule.get("message", "Mock error."))
        if rule.get("withoutMessage"):
            del response["data"]["message"]
    text = json.dumps(response)
    binary = bool(rule.get("binary"))
    if action == "hold":
        held.setdefault(message_type, []).append((ws, text, binary))
        return
    if rule.get("garbleBefore"):
        await deliver(ws, "{not json", False)
        try:
            await ws.send(b"\xff\xfe garbled")
        except websockets.ConnectionClosed:
            pass
    await deliver(ws, text, binary)
    if rule.get("duplicate"):
        await deliver(ws, text, binary)


async def handler(ws, path=None):
    next_connection[0] += 1
    number = next_connection[0]
    session = {"ws": ws, "authenticated": False}
    connections[number] = ws
    emit({"event": "connected", "connection": number})
    try:
        async for frame in ws:
            text = frame.decode("utf-8", "replace") if isinstance(frame, bytes) else frame
            try:
                message = json.loads(text)
            except ValueError:
                continue
            emit({"event": "request", "connection": number, "messageType": message.get("messageType", ""),
                  "requestID": message.get("requestID", ""), "data": message.get("data")})
            response = answer(message, session)
            if response is not None:
                await respond(ws, message.get("messageType", ""), response)
    except websockets.ConnectionClosed:
        pass
    finally:
        connections.pop(number, None)
        emit({"event": "closed", "connection": number, "code": ws.close_code})


async def command(message):
    kind = message.get("cmd")
    if kind == "configure":
        for key, value in message.items():
            if key not in ("cmd", "seq"):
                state[key] = value
    elif kind == "rule":
        rules[message["messageType"]] = {k: v for k, v in message.items() if k not in ("cmd", "seq", "messageType")}
    elif kind == "release":
        for ws, text, binary in held.pop(message["messageType"], []):
            await deliver(ws, text, binary)
    elif kind == "disconnectAll":
        for ws in list(connections.values()):
            await ws.close(message.get("code", 1000))
    elif kind == "sendNested":
        # Built as text: the json module cannot write a value nested this deep.
        depth = message.get("depth", 1)
        text = ('{"apiName": "VTubeStudioPublicAPI", "apiVersion": "1.0", "requestID": %s, '
                '"messageType": "APIStateBroadcast", "data": {"deep": %s}}'
                % (json.dumps(message.get("requestID", "")), "[" * depth + "]" * depth))
        for ws in list(connections.values()):
            await deliver(ws, text, False)
    elif kind == "dumpState":
        emit({"event": "state", "customParameters": state["customParameters"]})
    elif kind == "answerToken":
        pending, waiting_tokens[:] = list(waiting_tokens), []
        for ws, request_id in pending:
            await respond(ws, "AuthenticationTokenRequest", token_reply(request_id, bool(message.get("allow"))))
    emit({"event": "ack", "seq": message.get("seq")})


async def main():
    loop = asyncio.get_running_loop()
    commands = asyncio.Queue()
    finished = asyncio.Event()

    def read_commands():
        for line in sys.stdin:
            line = line.strip()
            if line:
                loop.call_soon_threadsafe(commands.put_nowait, json.loads(line))
        loop.call_soon_threadsafe(finished.set)

    threading.Thread(target=read_commands, daemon=True).start()
    async with websockets.serve(handler, "127.0.0.1", 0, ping_interval=None, max_size=2 ** 22) as server:
        emit({"event": "listening", "port": server.sockets[0].getsockname()[1]})
        while not finished.is_set():
            getter = asyncio.ensure_future(commands.get())
            waiter = asyncio.ensure_future(finished.wait())
            done, _ = await asyncio.wait({getter, waiter}, return_when=asyncio.FIRST_COMPLETED)
            if getter in done:
                await command(getter.result())
            else:
                getter.cancel()
            waiter.cancel()


if __name__ == "__main__":
    asyncio.run(main())
