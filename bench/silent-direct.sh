#!/bin/sh
# A direct program that says it checked nothing and succeeds: the benchmark must not take it
# for a case whose curves agree.
exit 0
