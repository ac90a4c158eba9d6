#!/usr/bin/python3
"""The build writes nothing into the checkout, and two build folders of one checkout keep apart.

A copy of the checkout (the files git tracks and new ones it does not ignore) is made read-only and
built into two build folders, each with only the targets that generate files: the renderer's page
(webvrm, with its npm install) and the landmark bundles. Read-only holds for root as well: the builds
run in a private mount namespace where the copy is mounted read-only over itself. Where the machine
allows no mount namespace the builds run without it, and the listing still decides: every file and
folder of the copy (name, kind, mode, size, modification time) is listed before and after, and must
be the same.

The npm install runs as on a fresh machine (no user configuration, an empty npm cache), where npm
checks for a newer npm of its own; the build says nothing of npm unless something failed.

Usage: read_only_checkout_test.py <checkout> <generator> <ONNX Runtime folder> <work folder>
The work folder keeps its path from run to run, so that ccache finds what an earlier run compiled.
"""
import os
import shutil
import stat
import subprocess
import sys

TARGETS = ["webvrm", "kanvel-mediapipe-bundles"]
OUTPUTS = ["share/kanvel/WebVRM/index.html", "share/kanvel/WebVRM/webvrm.js", "share/kanvel/WebVRM/models/sample.vrm",
           "share/kanvel/MediaPipe/hand_landmarker.task", "share/kanvel/MediaPipe/pose_landmarker_heavy.task"]
GENERATED_FOLDERS = ["share/kanvel/WebVRM", "share/kanvel/MediaPipe"]


def checkout_files(source):
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True, check=True).stdout.decode().split("\0")
    # What npm installed is never a source: a copy that had it would hide a build that needs it there.
    return sorted(p for p in listed if p and "node_modules" not in p.split("/")
                  and os.path.lexists(os.path.join(source, p)))


def copy_checkout(source, copy):
    for relative in checkout_files(source):
        target = os.path.join(copy, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(source, relative), target, follow_symlinks=False)


def set_writable(root, writable):
    for folder, folders, files in os.walk(root):
        for path in [folder] + [os.path.join(folder, f) for f in files]:
            if os.path.islink(path):
                continue
            mode = os.lstat(path).st_mode
            os.chmod(path, (mode | stat.S_IWUSR) if writable else (mode & ~0o222))


def listing(root):
    entries = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            entries[os.path.relpath(path, root)] = (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), info.st_size,
                                                    info.st_mtime_ns)
    info = os.lstat(root)
    entries["."] = (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), info.st_size, info.st_mtime_ns)
    return entries


def changes(before, after):
    added = sorted(set(after) - set(before))
    removed = sorted(set(before) - set(after))
    changed = sorted(p for p in set(before) & set(after) if before[p] != after[p])
    return [f"written: {p}" for p in added] + [f"removed: {p}" for p in removed] + [f"changed: {p}" for p in changed]


def namespace_prefix(copy):
    """The command that runs what follows it where `copy` is mounted read-only, or None."""
    prefix = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        prefix.append("--map-root-user")
    probe = subprocess.run(prefix + ["mount", "--bind", "-o", "ro", copy, copy], capture_output=True, text=True)
    return prefix if probe.returncode == 0 else None


def outer(source, generator, onnxruntime, work):
    copy = os.path.join(work, "checkout")
    if os.path.lexists(work):
        set_writable(work, True)
        shutil.rmtree(work)
    copy_checkout(source, copy)
    set_writable(copy, False)
    before = listing(copy)
    inner = [sys.executable, os.path.abspath(__file__), "--inside", copy, generator, onnxruntime, work]
    prefix = namespace_prefix(copy)
    if prefix is None:
        print("no private mount namespace here: the copy is read-only by its modes, and its listing decides")
        result = subprocess.run(inner + ["no-mount"])
    else:
        result = subprocess.run(prefix + inner + ["mount"])
    problems = changes(before, listing(copy))
    set_writable(copy, True)
    for problem in problems[:40]:
        print(f"the build wrote into the checkout: {problem}", file=sys.stderr)
    if problems:
        print(f"{len(problems)} entries of the checkout differ after the builds", file=sys.stderr)
    return 1 if problems or result.returncode != 0 else 0


def run(command, environment):
    result = subprocess.run(command, env=environment, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout[-6000:]}{result.stderr[-6000:]}")
    return result.stdout + result.stderr


def npm_lines(output):
    return [line for line in output.splitlines() if line.startswith(("npm notice", "npm warn", "npm WARN"))]


def fresh_npm(work):
    """npm's settings of a machine where npm never ran: no ~/.npmrc, nothing cached."""
    folder = os.path.join(work, "fresh-npm")
    os.makedirs(os.path.join(folder, "cache"), exist_ok=True)
    open(os.path.join(folder, "npmrc"), "w").close()
    return {"npm_config_userconfig": os.path.join(folder, "npmrc"), "npm_config_cache": os.path.join(folder, "cache")}


def build(copy, generator, onnxruntime, folder):
    work = os.path.dirname(folder)
    environment = dict(os.environ, CCACHE_BASEDIR=os.path.dirname(copy), **fresh_npm(work))
    jobs = os.environ.get("KANVEL_JOBS", str(os.cpu_count() or 2))
    if not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        run(["cmake", "-S", copy, "-B", folder, "-G", generator, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DKANVEL_BUILD_TESTS=OFF",
             "-DKANVEL_BUILD_BENCHMARKS=OFF", f"-DKANVEL_ONNXRUNTIME_ROOT={onnxruntime}"], environment)
    said = npm_lines(run(["cmake", "--build", folder, "-j", jobs, "--target"] + TARGETS, environment))
    if said:
        sys.exit("the build printed npm's chatter:\n" + "\n".join(said))


def stamps(folder):
    return {output: os.stat(os.path.join(folder, output)).st_mtime_ns for output in OUTPUTS}


def check_outputs(copy, folder):
    """What the build generated is in `folder`, its own files; the checked-in resources reach through."""
    failures = []
    for output in OUTPUTS:
        path = os.path.join(folder, output)
        real = os.path.realpath(path)
        if not os.path.isfile(path):
            failures.append(f"{path} was not made")
        elif not real.startswith(os.path.realpath(folder) + os.sep):
            failures.append(f"{path} is {real}, outside its build folder")
    if not os.path.isfile(os.path.join(folder, "web/node_modules/three/package.json")):
        failures.append(f"the renderer's npm packages are not in {folder}/web/node_modules")
    strings = os.path.join(folder, "share/kanvel/strings/en")
    if os.path.realpath(strings) != os.path.realpath(os.path.join(copy, "resources/strings/en")):
        failures.append(f"{strings} does not lead to the checkout's string tables")
    return failures


def inside(copy, generator, onnxruntime, work, mount):
    # Only ever in the private mount namespace that the outer run made for this.
    if mount == "mount":
        subprocess.run(["mount", "--bind", "-o", "ro", copy, copy], check=True)
        try:
            open(os.path.join(copy, "written-by-the-test"), "w").close()
            print(f"{copy} is mounted read-only and yet could be written", file=sys.stderr)
            return 1
        except OSError:
            pass
    first, second = os.path.join(work, "build-first"), os.path.join(work, "build-second")
    build(copy, generator, onnxruntime, first)
    build(copy, generator, onnxruntime, second)
    failures = check_outputs(copy, first) + check_outputs(copy, second)
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    # Without the first folder's outputs, building the second makes nothing again, and the first's stay
    # gone until the first is built.
    kept = stamps(second)
    for generated in GENERATED_FOLDERS:
        shutil.rmtree(os.path.join(first, generated))
    build(copy, generator, onnxruntime, second)
    if stamps(second) != kept:
        failures.append("building the second folder again remade its outputs after the first folder's were removed")
    failures += [f"{first}/{output} came back from building the second folder" for output in OUTPUTS
                 if os.path.lexists(os.path.join(first, output))]
    build(copy, generator, onnxruntime, first)
    failures += check_outputs(copy, first)
    print("\n".join(failures) if failures else "built from a read-only checkout into two folders of their own",
          file=sys.stderr if failures else sys.stdout)
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "--inside":
        sys.exit(inside(*sys.argv[2:7]))
    sys.exit(outer(*sys.argv[1:5]))
