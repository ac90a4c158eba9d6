#!/usr/bin/python3
"""Writes small ONNX models that stand in for the MoGe-2 network in tests and benchmarks.

  make_test_model.py OUT pinhole W H FOCAL [--shift S] [--no-mask] [--no-tokens] [--image-name N]
                                           [--extra-points K] [--points-name N]
      points [1,H,W,3] of a slanted plane seen by a pinhole camera with focal length FOCAL pixels at
      W x H, its depths lowered by S (the shift the solver has to find). Masked-out pixels (every 7th)
      carry wrong points and a few carry NaN, so a solver that ignores the mask fails.
  make_test_model.py OUT identity   points = the image tensor flattened, mask = num_tokens as floats
  make_test_model.py OUT no-inputs  a constant output and no inputs
  make_test_model.py OUT no-outputs an input and no outputs
"""
import argparse

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def image_input(name):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, 3, "H", "W"])


def tokens_input():
    return helper.make_tensor_value_info("num_tokens", TensorProto.INT64, [])


def pinhole(args):
    w, h, f = args.width, args.height, args.focal
    ix, iy = np.meshgrid(np.arange(w, dtype=np.float64), np.arange(h, dtype=np.float64))
    z = 2.0 + 1.0 * ix / w + 0.5 * iy / h
    x = (ix + 0.5 - w / 2.0) / f * z
    y = (iy + 0.5 - h / 2.0) / f * z
    points = np.stack([x, y, z - args.shift], axis=-1)
    mask = np.ones((h, w), dtype=np.float32)
    index = np.arange(w * h).reshape(h, w)
    invalid = index % 7 == 3
    mask[invalid] = 0.0
    if args.no_mask:
        points[index % 97 == 5] = np.nan
    else:
        points[invalid] = np.array([5.0, -3.0, 0.25])
        points[index % 97 == 3] = np.nan
    flat = points.astype(np.float32).reshape(1, h, w, 3)
    if args.extra_points:
        # A longer tensor whose tail is the point map: [1, extra + H*W, 3].
        junk = np.full((1, args.extra_points, 3), 1e6, dtype=np.float32)
        flat = np.concatenate([junk, flat.reshape(1, h * w, 3)], axis=1)

    nodes = [
        helper.make_node("ReduceMean", [args.image_name], ["mean"], keepdims=0),
        helper.make_node("Mul", ["mean", "zero"], ["nothing"]),
        helper.make_node("Add", ["map", "nothing"], [args.points_name]),
    ]
    initializers = [numpy_helper.from_array(flat, "map"), numpy_helper.from_array(np.array(0, np.float32), "zero")]
    outputs = [helper.make_tensor_value_info(args.points_name, TensorProto.FLOAT, list(flat.shape))]
    if not args.no_mask:
        initializers.append(numpy_helper.from_array(mask.reshape(1, h, w), "mask_values"))
        nodes.append(helper.make_node("Add", ["mask_values", "nothing"], ["mask"]))
        outputs.append(helper.make_tensor_value_info("mask", TensorProto.FLOAT, [1, h, w]))
    inputs = [image_input(args.image_name)]
    if not args.no_tokens:
        inputs.append(tokens_input())
        nodes.append(helper.make_node("Cast", ["num_tokens"], ["tokens_float"], to=TensorProto.FLOAT))
        nodes.append(helper.make_node("Mul", ["tokens_float", "zero"], ["token_nothing"]))
        nodes.append(helper.make_node("Add", ["nothing", "token_nothing"], ["unused_sum"]))
    return helper.make_graph(nodes, "pinhole", inputs, outputs, initializers)


def identity(args):
    nodes = [
        helper.make_node("Flatten", ["image"], ["points"], axis=0),
        helper.make_node("Shape", ["image"], ["shape"]),
        helper.make_node("Slice", ["shape", "start", "end"], ["hw"]),
        helper.make_node("ReduceProd", ["hw"], ["n"], keepdims=1),
        helper.make_node("Cast", ["num_tokens"], ["tokens_float"], to=TensorProto.FLOAT),
        helper.make_node("Expand", ["tokens_float", "n"], ["mask"]),
    ]
    initializers = [
        numpy_helper.from_array(np.array([2], np.int64), "start"),
        numpy_helper.from_array(np.array([4], np.int64), "end"),
    ]
    outputs = [
        helper.make_tensor_value_info("points", TensorProto.FLOAT, [1, None]),
        helper.make_tensor_value_info("mask", TensorProto.FLOAT, [None]),
    ]
    return helper.make_graph(nodes, "identity", [image_input("image"), tokens_input()], outputs, initializers)


def no_inputs(args):
    value = numpy_helper.from_array(np.zeros((1, 14, 14, 3), np.float32), "value")
    node = helper.make_node("Constant", [], ["points"], value=value)
    outputs = [helper.make_tensor_value_info("points", TensorProto.FLOAT, [1, 14, 14, 3])]
    return helper.make_graph([node], "no_inputs", [], outputs)


def no_outputs(args):
    node = helper.make_node("Identity", ["image"], ["copy"])
    return helper.make_graph([node], "no_outputs", [image_input("image")], [])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("kind", choices=["pinhole", "identity", "no-inputs", "no-outputs"])
    parser.add_argument("width", type=int, nargs="?", default=14)
    parser.add_argument("height", type=int, nargs="?", default=14)
    parser.add_argument("focal", type=float, nargs="?", default=100.0)
    parser.add_argument("--shift", type=float, default=0.7)
    parser.add_argument("--no-mask", action="store_true")
    parser.add_argument("--no-tokens", action="store_true")
    parser.add_argument("--image-name", default="image")
    parser.add_argument("--points-name", default="points")
    parser.add_argument("--extra-points", type=int, default=0)
    args = parser.parse_args()
    build = {"pinhole": pinhole, "identity": identity, "no-inputs": no_inputs, "no-outputs": no_outputs}[args.kind]
    model = helper.make_model(build(args), opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.save(model, args.out)


if __name__ == "__main__":
    main()
