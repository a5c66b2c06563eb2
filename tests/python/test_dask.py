"""A batch past one process: a table of 2,000 rows spread over a Dask cluster
of 4 worker processes, each partition drawn with render_many and written
there, gives kalvero-render's own batch of the same table byte for byte."""
import csv
import os

import pytest

import kalvero
from conftest import EXAMPLES, cli

dask_bag = pytest.importorskip("dask.bag")
distributed = pytest.importorskip("distributed")

ROWS = 2000
COLORS = ["navy", "#F80", "crimson", "", "rebeccapurple"]


def write_table(path):
    with open(path, "w", newline="") as f:
        table = csv.writer(f)
        table.writerow(["text", "color", "bold", "size", "noise"])
        for i in range(ROWS):
            table.writerow([f"Guest {i}, \"{i % 7}\"", COLORS[i % 5], i % 2, 14 + i % 9, "" if i % 3 else 25])


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_a_table_over_a_dask_cluster_gives_kalvero_renders_batch(tmp_path):
    table = tmp_path / "people.csv"
    write_table(table)
    badge = EXAMPLES / "badge.art"
    (tmp_path / "cli").mkdir()
    code, _, err = cli(badge, "--csv", table, "--quiet", "--no-sync", "-o", tmp_path / "cli" / "{n}.png")
    assert code == 0, err

    with open(table, newline="") as f:
        rows = list(enumerate(csv.DictReader(f), start=1))
    out = tmp_path / "dask"
    out.mkdir()
    style = kalvero.Style.load(badge)

    def draw(partition):
        # On a worker: the partition's rows on threads, their files written there.
        images = kalvero.render_many([row for _, row in partition], style, jobs=2)
        for (n, _), image in zip(partition, images):
            image.save(os.path.join(out, f"{n:04d}.png"))
        return [n for n, _ in partition]

    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=True) as cluster, distributed.Client(cluster):
        done = dask_bag.from_sequence(rows, npartitions=16).map_partitions(draw).compute()
    assert sorted(done) == list(range(1, ROWS + 1))

    names = sorted(os.listdir(tmp_path / "cli"))
    assert names == sorted(os.listdir(out)) and len(names) == ROWS
    differ = [n for n in names if (out / n).read_bytes() != (tmp_path / "cli" / n).read_bytes()]
    assert differ == []
