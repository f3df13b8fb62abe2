"""A PyTorch nn.Sequential exported and run in silvix (needs python3-torch)."""

import os
import tempfile
import unittest

import numpy as np
import torch
from torch import nn

import export_network as ex
import silvix_files as sf
from agreement_test import ATTRIBUTES, Agreement


class TorchAgreementTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.attributes = sf.parse_attributes(ATTRIBUTES)
        rng = np.random.RandomState(12)
        lines = []
        for i in range(400):
            colour = ["red", "green", "blue", "?"][rng.randint(4)]
            weight, length = rng.normal(5, 2), rng.normal(-1, 3)
            label = "abc"[int(weight + length > 4) + (colour == "blue")]
            lines.append(f"e{i} {colour} {weight:.4f} {length:.4f} {'tf?'[i % 3]} {label}")
        examples = sf.parse_examples("\n".join(lines) + "\n", self.attributes)
        self.parts = {"train": examples[:300], "test": examples[300:]}

    def train(self, model, classes):
        torch.manual_seed(0)
        inputs = torch.tensor(sf.encode(self.parts["train"], self.attributes))
        labels = torch.tensor(np.minimum(sf.class_indices(self.parts["train"]), classes - 1))
        optimiser = torch.optim.Adam(model.parameters(), lr=0.02)
        loss = nn.BCEWithLogitsLoss() if classes == 2 else nn.CrossEntropyLoss()
        for _ in range(300):
            optimiser.zero_grad()
            output = model(inputs)
            target = labels.float().unsqueeze(1) if classes == 2 else labels
            loss(output, target).backward()
            optimiser.step()
        return model

    def predict(self, model, examples, classes):
        with torch.no_grad():
            output = model(torch.tensor(sf.encode(examples, self.attributes)))
        if classes == 2:
            return (output[:, 0] > 0).long().numpy()
        return output.argmax(dim=1).numpy()

    def test_sequential_models(self):
        cases = [
            ("tanh", 3, nn.Sequential(nn.Linear(6, 8), nn.Tanh(), nn.Linear(8, 3))),
            ("relu", 3, nn.Sequential(nn.Linear(6, 8), nn.ReLU(), nn.Linear(8, 4), nn.ReLU(),
                                      nn.Linear(4, 3), nn.Softmax(dim=1))),
            ("sigmoid", 2, nn.Sequential(nn.Linear(6, 5), nn.Sigmoid(), nn.Linear(5, 1))),
        ]
        for name, classes, model in cases:
            with self.subTest(model=name):
                torch.manual_seed(0)
                for layer in model:
                    if isinstance(layer, nn.Linear):
                        layer.reset_parameters()
                attributes = self.attributes
                if classes == 2:
                    attributes = sf.parse_attributes(ATTRIBUTES.replace("class n a b c",
                                                                        "class n no yes"))
                model = self.train(model, classes).eval()
                path = os.path.join(self.directory.name, "model.pt")
                torch.save(model, path)
                lines, layers = ex.export_model(ex.load_model(path), attributes,
                                                os.path.join(self.directory.name, "net"),
                                                command_stem="net")
                parts = {p: [sf.Example(e.name, e.values[:-1] + [min(e.values[-1], classes - 1)])
                             for e in x] for p, x in self.parts.items()}
                predicted = {p: self.predict(model, x, classes) for p, x in parts.items()}
                Agreement(self, self.directory.name, attributes, parts, predicted, lines,
                          layers).check(f"torch {name}")


if __name__ == "__main__":
    unittest.main()
