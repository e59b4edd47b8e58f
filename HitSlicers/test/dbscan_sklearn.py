#!/usr/bin/env python3
"""Clusters hits with scikit-learn's DBSCAN, for comparison with DBSlicer.

usage: dbscan_sklearn.py HITS OUT PLANE_SCALE TIME_SCALE_NS EPS MIN_SAMPLES

HITS holds one hit a line, "plane tdc"; OUT gets one line a hit,
"label core" (label -1 for noise, core 1 or 0).  The distance is the
Euclidean distance of (plane / PLANE_SCALE, tdc * 15.625 / TIME_SCALE_NS).
"""
import sys

import numpy as np
from sklearn.cluster import DBSCAN


def main(argv):
    hits_path, out_path = argv[1], argv[2]
    plane_scale, time_scale, eps, min_samples = float(argv[3]), float(argv[4]), float(argv[5]), int(argv[6])
    raw = np.loadtxt(hits_path, dtype=np.float64, ndmin=2)
    points = np.column_stack((raw[:, 0] / plane_scale, raw[:, 1] * 15.625 / time_scale))
    fit = DBSCAN(eps=eps, min_samples=min_samples).fit(points)
    core = np.zeros(len(points), dtype=int)
    core[fit.core_sample_indices_] = 1
    with open(out_path, "w") as out:
        for label, c in zip(fit.labels_, core):
            out.write(f"{label} {c}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
