# A loopback HTTP server for the page-heap bench: the built avatar page (its folder given) and the
# bridge frames the page pulls, a hands frame replaying a recorded pose (tests/data/footage/*-pose.jsonl,
# pose only) or MediaPipe's own pose and hands of a clip (tests/data/footage/golden/ref_pose_*.json with
# the ref_hands_*.json beside it, so that the avatar's fingers follow too), 30 frames a second, looped,
# and a face frame whose weights move, so that the avatar's arms and face follow as they do in the
# application.
#   python3 frames.py <page folder> <port> <pose.jsonl or ref_pose_*.json> <face frame .bin>
import http.server
import json
import math
import struct
import sys
import time

root, port, poses, face_file = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
face = bytes(open(face_file, 'rb').read())
frames = []


def pack_points(points, stride):
    b = bytearray()
    for p in points:
        b += struct.pack('<%df' % stride, *[float(v or 0.0) for v in p[:stride]])
    return b


# A hand record as the host writes it: score, side, world flag, then the landmarks in pixels, normalised
# and in metres.
def hand_record(hand, width, height):
    n = hand['landmarks']
    right = hand['handedness']['label'] == 'Left'  # the labels assume a mirrored picture
    b = bytearray(struct.pack('<fBBxx', hand['handedness']['score'], 1 if right else 0, 1))
    b += pack_points([[p[0] * width, p[1] * height, p[2] * width] for p in n], 3)
    b += pack_points(n, 3)
    b += pack_points(hand['world'], 3)
    return b


if poses.endswith('.json'):
    pose_frames = json.load(open(poses))['frames']
    hand_frames = json.load(open(poses.replace('ref_pose_', 'ref_hands_')))['frames']
    for pf, hf in zip(pose_frames, hand_frames):
        pr, hr = pf['result'], hf['result']
        hands = hr['hands'] if hr else []
        flags = 4 if pr else 0
        b = bytearray(b'VRMH') + struct.pack('<HHiiHH', 3, flags, pf['width'], pf['height'], len(hands), 0)
        for h in hands:
            b += hand_record(h, pf['width'], pf['height'])
        if pr:
            b += struct.pack('<HH', 33, 0) + pack_points(pr['landmarks'], 4) + pack_points(pr['world'], 3)
        frames.append(bytes(b))
else:
    for line in open(poses):
        d = json.loads(line)
        if not d.get('n') or not d.get('w'):
            continue
        # VRMH version 3 with a pose block and no hands: the header, the point count, 33 normalised
        # points with their visibility, 33 world points.
        b = bytearray(b'VRMH') + struct.pack('<HHiiHH', 3, 4, 640, 480, 0, 0) + struct.pack('<HH', 33, 0)
        for p in d['n']:
            b += struct.pack('<4f', *p)
        for p in d['w']:
            b += struct.pack('<3f', *p)
        frames.append(bytes(b))
started = time.time()


def face_at(t):
    b = bytearray(face)
    for i in range(52):
        struct.pack_into('<f', b, 72 + 4 * i, 0.5 + 0.4 * math.sin(t * 1.3 + i))
    return bytes(b)


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def send_frame(self, body):
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        t = time.time() - started
        if self.path.startswith('/bridge/hands'):
            return self.send_frame(frames[int(t * 30) % len(frames)])
        if self.path.startswith('/bridge/tracking'):
            return self.send_frame(face_at(t))
        return super().do_GET()


http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
