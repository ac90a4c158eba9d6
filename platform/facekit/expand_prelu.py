#!/usr/bin/python3
"""Writes the face mesh model with each PRelu spelled out as a * x + (1 - a) * Relu(x).

ONNX Runtime's CPU PRelu picks each element's side with a branch, which on a camera picture
(signs that change from element to element) costs the mesh three times what Relu, Mul and Add
cost, vectorised: 19 ms a frame against 6.5 on the build machine, one thread. The weights and every
other node are left as they are; the outputs differ only by float rounding.

Usage: expand_prelu.py <model.onnx> <expanded.onnx>
"""
import sys

import numpy
import onnx
from onnx import helper, numpy_helper


def expand(model):
    graph = model.graph
    initializers = {i.name: i for i in graph.initializer}
    nodes = []
    for node in graph.node:
        if node.op_type != "PRelu":
            nodes.append(node)
            continue
        x, slope = node.input
        y = node.output[0]
        rest = slope + "_one_minus"
        if rest not in initializers:
            values = numpy_helper.to_array(initializers[slope])
            initializers[rest] = numpy_helper.from_array((1.0 - values).astype(numpy.float32), name=rest)
            graph.initializer.append(initializers[rest])
        nodes += [
            helper.make_node("Relu", [x], [y + "_relu"]),
            helper.make_node("Mul", [x, slope], [y + "_negative"]),
            helper.make_node("Mul", [y + "_relu", rest], [y + "_positive"]),
            helper.make_node("Add", [y + "_negative", y + "_positive"], [y]),
        ]
    del graph.node[:]
    graph.node.extend(nodes)
    onnx.checker.check_model(model)
    return model


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    onnx.save(expand(onnx.load(sys.argv[1])), sys.argv[2])
