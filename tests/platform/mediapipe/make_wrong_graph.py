#!/usr/bin/python3
"""Writes a small ONNX graph with the float inputs and outputs named on the command line, for tests
of the graphs a bundle must hold:

  make_wrong_graph.py OUT --input NAME:1,3,192,192 [--input ...] --output NAME:1,2016,18 [--output ...]

Every output is zeros of its shape (plus nothing from the inputs, so that they are used).
"""
import argparse

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def spec(text):
    name, dims = text.split(":")
    return name, [int(d) for d in dims.split(",")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--input", action="append", type=spec, default=[])
    parser.add_argument("--output", action="append", type=spec, default=[])
    args = parser.parse_args()

    nodes, initializers = [], [numpy_helper.from_array(np.array(0, np.float32), "zero")]
    terms = []
    for i, (name, _) in enumerate(args.input):
        nodes.append(helper.make_node("ReduceMean", [name], [f"mean{i}"], keepdims=0))
        nodes.append(helper.make_node("Mul", [f"mean{i}", "zero"], [f"nothing{i}"]))
        terms.append(f"nothing{i}")
    nothing = terms[0] if terms else "zero"
    for name, shape in args.output:
        initializers.append(numpy_helper.from_array(np.zeros(shape, np.float32), f"{name}_zeros"))
        nodes.append(helper.make_node("Add", [f"{name}_zeros", nothing], [name]))
    graph = helper.make_graph(
        nodes, "wrong",
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in args.input],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in args.output],
        initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, args.out)


if __name__ == "__main__":
    main()
