# A spider script that fails: it writes a response file, then exits with 1.
# It complains when the result files of an earlier run are still there.
my ($prefix, $url) = @ARGV;
for my $kind ('response', 'contents', 'links') {
    print STDERR "stale $kind file before $url\n" if -e "$prefix.$kind";
}
open(my $fh, '>', "$prefix.response") or die "cannot write: $!\n";
print $fh "200\ntext/html\n";
close $fh;
exit 1;
