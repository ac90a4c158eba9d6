#!/usr/bin/python3
"""Everything an installation ships is built whenever the application is built.

Reads CMake's own model of the build (the file API's code model): the pieces an installation ships are
the targets with an install rule, and the targets that generate files into a folder that is installed
(the renderer's page in the resources). Each must be among the targets the application depends on,
directly or through others, so that no command can build the application without them.
The model comes from a configuration of its own, in a private temporary folder: the file API answers
a query only at the next configuration, and the build being tested is left untouched.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def load(reply, name):
    with open(os.path.join(reply, name), encoding="utf-8") as f:
        return json.load(f)


def code_model(build):
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index_files = sorted(f for f in os.listdir(reply) if f.startswith("index-"))
    if not index_files:
        sys.exit(f"no file-API reply in {reply}: configure the build again")
    index = load(reply, index_files[-1])
    codemodel = next(o for o in index["objects"] if o["kind"] == "codemodel")
    model = load(reply, codemodel["jsonFile"])
    configuration = model["configurations"][0]
    targets = {t["id"]: load(reply, t["jsonFile"]) for t in configuration["targets"]}
    directories = [load(reply, d["jsonFile"]) for d in configuration["directories"] if "jsonFile" in d]
    return model, targets, directories


def installed_folders(model, directories):
    """Source folders that an install(DIRECTORY …) rule copies whole."""
    source_root = model["paths"]["source"]
    folders = []
    for directory in directories:
        for installer in directory.get("installers", []):
            if installer.get("type") != "directory":
                continue
            for path in installer.get("paths", []):
                source = path["from"] if isinstance(path, dict) else path
                folders.append(os.path.normpath(os.path.join(source_root, source)))
    return folders


def generates_into(target, folders, source_root):
    for source in target.get("sources", []):
        if not source.get("isGenerated"):
            continue
        # A custom command's rule is listed under its first output's name with ".rule" added.
        path = source["path"].removesuffix(".rule")
        path = os.path.normpath(os.path.join(source_root, path))
        if any(path.startswith(folder + os.sep) for folder in folders):
            return True
    return False


def closure(targets, start):
    seen, todo = set(), [start]
    while todo:
        current = todo.pop()
        for dependency in targets[current].get("dependencies", []):
            if dependency["id"] not in seen:
                seen.add(dependency["id"])
                todo.append(dependency["id"])
    return seen


def configure(source, generator, build):
    query = os.path.join(build, ".cmake", "api", "v1", "query")
    os.makedirs(query)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    result = subprocess.run(["cmake", "-S", source, "-B", build, "-G", generator, "-DKANVEL_BUILD_TESTS=OFF",
                             "-DKANVEL_BUILD_BENCHMARKS=OFF"], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("configuring failed:\n" + result.stdout + result.stderr)


def main():
    source, generator, application = sys.argv[1], sys.argv[2], sys.argv[3]
    build = tempfile.mkdtemp(prefix="kanvel-shipped-")
    try:
        configure(source, generator, build)
        return check(source, build, application)
    finally:
        shutil.rmtree(build, ignore_errors=True)


def check(source, build, application):
    model, targets, directories = code_model(build)
    by_name = {t["name"]: tid for tid, t in targets.items()}
    if application not in by_name:
        sys.exit(f"no target {application} in the build")
    folders = installed_folders(model, directories)
    shipped = sorted(t["name"] for tid, t in targets.items()
                     if tid != by_name[application]
                     and ("install" in t or generates_into(t, folders, model["paths"]["source"])))
    needed = {targets[tid]["name"] for tid in closure(targets, by_name[application])}
    missing = [name for name in shipped if name not in needed]
    print("shipped with the application:", ", ".join(shipped))
    if missing:
        print(f"built without {application}: " + ", ".join(missing), file=sys.stderr)
        return 1
    if "webvrm" not in shipped:
        print("the renderer's page (webvrm) was not recognised as shipped", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
