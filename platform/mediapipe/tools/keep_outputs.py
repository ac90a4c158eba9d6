#!/usr/bin/python3
"""Writes an ONNX graph that computes only some of another graph's outputs:

  keep_outputs.py IN OUT OUTPUT...

The nodes and weights that only the other outputs need are left out; what remains is unchanged, so
the kept outputs are the same to the bit. ONNX Runtime runs every node of a graph whatever outputs a
caller asks for, so a graph's unused head costs its full time on every run.
"""
import sys

import onnx
from onnx import utils


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    source, target, outputs = sys.argv[1], sys.argv[2], sys.argv[3:]
    model = onnx.load(source)
    inputs = [i.name for i in model.graph.input if i.name not in {t.name for t in model.graph.initializer}]
    kept = utils.Extractor(model).extract_model(inputs, outputs)
    kept.producer_name = model.producer_name
    kept.ir_version = model.ir_version
    del kept.opset_import[:]
    kept.opset_import.extend(model.opset_import)
    onnx.checker.check_model(kept)
    onnx.save(kept, target)


if __name__ == "__main__":
    main()
