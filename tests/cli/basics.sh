#!/usr/bin/env bash
# The usage screen, the transcript of conversions and refusals, argument order.
. "$(dirname "$0")/lib.sh"

# No arguments: the usage screen, argument 0 upper-cased, then the credits.
run_unfcd
expect_transcript <<EOF

--[ USAGE ]$(printf '%69s' '' | tr ' ' -) ■ $PROGRAM_NAME FCD_file
 ■ FCD_file can be one or more filenames or a mask e.g. *.FCD
$CREDITS
EOF

# One good file, one too short, one missing: every line closes with its
# status word, in the order given, and the exit status stays 0.
make_fcd a.fcd 2048
head -c 10102 /dev/zero >short.fcd
run_unfcd a.fcd short.fcd missing.fcd
expect_transcript <<EOF

$RULE_CONVERTING
CONVERTING a.fcd ........ success
CONVERTING short.fcd .
File too short
 ERROR, not converted
CONVERTING missing.fcd 
Can't open file
 ERROR, not converted
$CREDITS
EOF
same_file a.fcd.expected A.ISO
absent SHORT.ISO

# The same name twice: converted once, then refused as already there.
make_fcd b.fcd 4096
run_unfcd b.fcd b.fcd
transcript_of "$(converted b.fcd 4096)" "CONVERTING b.fcd ...
Resulting file already exist, delete it if you want me to convert the file
 ERROR, not converted" | expect_transcript
same_file b.fcd.expected B.ISO

# A mask that matched nothing reaches the program as typed.
run_unfcd '*.nomatch'
transcript_of "CONVERTING *.nomatch 
Can't open file
 ERROR, not converted" | expect_transcript

finish
