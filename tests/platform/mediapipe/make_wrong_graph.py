#!/usr/bin/python3
"""Writes a small ONNX graph with the float inputs and outputs named on the command line, for tests
of the graphs a bundle must hold:

  make_wrong_graph.py OUT --input NAME:1,3,192,192 [--input ...] --output NAME:1,2016,18[=VALUE] [--output ...]

Every output is VALUE (0 unless given; "nan", "inf" and "1e27" are values too) in each element of
its shape, or with VALUE "A..B" the numbers from A to B in equal steps, plus nothing from the
inputs, so that they are used.
"""
import argparse

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def spec(text):
    name, rest = text.split(":")
    dims, _, value = rest.partition("=")
    return name, [int(d) for d in dims.split(",")], value or "0"


def values(shape, value):
    if ".." in value:
        low, high = value.split("..")
        return np.linspace(float(low), float(high), int(np.prod(shape)), dtype=np.float32).reshape(shape)
    return np.full(shape, float(value), np.float32)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--input", action="append", type=spec, default=[])
    parser.add_argument("--output", action="append", type=spec, default=[])
    args = parser.parse_args()

    nodes, initializers = [], [numpy_helper.from_array(np.array(0, np.float32), "zero")]
    terms = []
    for i, (name, _, _) in enumerate(args.input):
        nodes.append(helper.make_node("ReduceMean", [name], [f"mean{i}"], keepdims=0))
        nodes.append(helper.make_node("Mul", [f"mean{i}", "zero"], [f"nothing{i}"]))
        terms.append(f"nothing{i}")
    nothing = terms[0] if terms else "zero"
    for name, shape, value in args.output:
        initializers.append(numpy_helper.from_array(values(shape, value), f"{name}_values"))
        nodes.append(helper.make_node("Add", [f"{name}_values", nothing], [name]))
    graph = helper.make_graph(
        nodes, "wrong",
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s, _ in args.input],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s, _ in args.output],
        initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, args.out)


if __name__ == "__main__":
    main()
