#!/usr/bin/env python3
"""bench/hot_path_ratios.py [vek-bench [repetitions]]

Runs each hot path's benchmark beside its plain reference, with the
repetitions of all of them interleaved so that both sides of a pair meet the
same machine, and prints each pair's ratio from the fastest repetitions and
from the medians. The fastest is the steadier figure on a shared machine.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

PAIRS = [
    # (path, reference, goal as a ratio)
    ("BM_GuestBranchCallReturn", "BM_ReferenceFlatArrayCallReturn", 1.5),
    ("BM_DispatchRoundTrip", "BM_ReferenceTableDrivenLoop", 4),
    ("BM_SyscallGetThreadId", "BM_ReferenceNumberTableCall", 3),
    ("BM_SyscallSignalThenPoll", "BM_ReferenceSignalThenPollDirect", 1.5),
    ("BM_SyscallSignalThenPoll", "BM_ReferenceSignalThenPollKernelSide", 1.5),
    ("BM_SlowWrite32RdramMirror", "BM_ReferenceCheckedStore32", 3),
    ("BM_GuestMemcpy/64/0", "BM_ReferenceHostMemcpy/64", 2),
    ("BM_GuestStrlen/64/0", "BM_ReferenceHostStrlen/64", 2),
    ("BM_GuestPrintfOneLine", "BM_ReferenceHostSnprintf", 2),
    # A whole pad frame (snapshot, action map, frame) against the bare copy of its 32 bytes.
    ("BM_PadReadFromPublishedSnapshot", "BM_ReferencePadFrameCopy", 1000),
    ("BM_FilmStateDecodeAndConvert", "BM_PlainDecodeAndConvertReference", 1.2),
    # The VU1 fast path with every lane leaving the float range against the same loop in range.
    ("BM_Vu1FastPathTransformLoopOverflowing", "BM_Vu1FastPathTransformLoopInRange", 2),
    # A second of the audio device's buffers through the stretcher against SoundTouch alone at tempo 1.
    ("BM_StretcherDeviceSecond", "BM_ReferenceSoundTouchSecond", 1.3),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench", "vek-bench")
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    names = sorted({name.split("/")[0] for pair in PAIRS for name in pair[:2]})
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "runs.json")
        subprocess.run([bench, f"--benchmark_filter=^({'|'.join(names)})(/|$)",
                        f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
                        "--benchmark_min_time=0.1", f"--benchmark_out={out}", "--benchmark_out_format=json"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(out) as f:
            report = json.load(f)
    times = {}
    for run in report["benchmarks"]:
        if run.get("run_type") == "iteration":
            times.setdefault(run["run_name"], []).append(run["real_time"])
    for path, reference, goal in PAIRS:
        if path not in times or reference not in times:
            print(f"{path}: not run")
            continue
        a, r = times[path], times[reference]
        fastest = min(a) / min(r)
        middle = statistics.median(a) / statistics.median(r)
        print(f"{path:26} / {reference:38} fastest {min(a):7.2f} / {min(r):7.2f} ns = {fastest:4.2f}x   "
              f"median {middle:4.2f}x   goal {goal}x")


if __name__ == "__main__":
    main()
