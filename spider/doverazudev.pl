#!/usr/bin/perl
# doverazudev.pl — the spider script of the fyndo crawler.
#
# Usage: perl doverazudev.pl PREFIX URL
#
# Fetches URL once, without following redirections, and writes three files:
#   PREFIX.response  line 1: the HTTP status; line 2: the content type for
#                    200, the absolute target URL for 300..399
#   PREFIX.contents  the body as received
#   PREFIX.links     the absolute URLs of the links of an HTML page, one a line
# A failed request is reported through its status (HTTP::Tiny gives 599 when
# no answer came).  Exits 0 once the files are written, 1 when they could not
# be written.
#
# https:// URLs are fetched with the server's certificate checked against the
# system's CA store, or against the CA file that SSL_CERT_FILE names.  When
# TLS fails (a certificate that is not trusted, a missing TLS module or CA
# file) the status is 599 as for any request without an answer, and the
# reason is told on standard error.
use strict;
use warnings;

use HTTP::Tiny;
use HTML::LinkExtor;
use URI;

my $AGENT = 'doverazudev';
my $TIMEOUT = 30;    # seconds for connecting and for each read or write
my %FOLLOWED = map { $_ => 1 } qw(a area frame iframe);    # tags whose links are followed

# The line for standard error when a request failed in TLS, or undef when
# its failure has nothing to do with TLS (refused, timed out, ...).
sub tls_failure {
    my ($url, $error) = @_;
    return undef unless $error =~ /SSL|certificate|https support|CA (?:file|bundle)/;
    my $what = $error =~ /certificate verify failed|hostname verification failed/
        ? "the server's certificate is not trusted" : 'TLS failed';
    (my $where = $url) =~ s/[\r\n]//g;
    $error =~ s/\s+/ /g;
    $error =~ s/ $//;
    return "doverazudev: $where: $what ($error)\n";
}

sub write_file {
    my ($path, $text) = @_;
    open(my $fh, '>:raw', $path) or die "doverazudev: cannot write $path: $!\n";
    print {$fh} $text or die "doverazudev: cannot write $path: $!\n";
    close($fh) or die "doverazudev: cannot write $path: $!\n";
}

# Absolute URLs of the links of an HTML document, in document order.
sub html_links {
    my ($body, $base) = @_;
    my @links;
    my $extor = HTML::LinkExtor->new(sub {
        # (attribute, URL) pairs in a fixed order; a hash would shuffle
        # the links of a tag that carries two of them.
        my ($tag, @pairs) = @_;
        return unless $FOLLOWED{$tag};
        push @links, @pairs[grep { $_ % 2 } 0 .. $#pairs];
    });
    $extor->utf8_mode(1) if $extor->can('utf8_mode');
    $extor->parse($body);
    $extor->eof;
    my @absolute;
    for my $link (@links) {
        my $uri = URI->new_abs("$link", $base);
        $uri->fragment(undef);
        my $text = $uri->as_string;
        next if $text =~ /[\r\n]/;
        push @absolute, $text;
    }
    return @absolute;
}

sub main {
    my ($prefix, $url) = @_;
    die "usage: doverazudev.pl PREFIX URL\n" unless defined $url && length $prefix;

    my $http = HTTP::Tiny->new(
        agent      => $AGENT,
        timeout    => $TIMEOUT,
        max_redirect => 0,
        verify_SSL => 1,
    );
    my $answer = $http->get($url);
    my $status = $answer->{status};
    my $body = defined $answer->{content} ? $answer->{content} : '';
    if ($status == 599) {    # HTTP::Tiny puts its own error text there
        my $failure = tls_failure($url, $body);
        print STDERR $failure if defined $failure;
        $body = '';
    }
    my $type = $answer->{headers}{'content-type'};
    $type = '' unless defined $type;
    $type = $type->[0] if ref $type eq 'ARRAY';
    $type =~ s/[\r\n]//g;

    my $response = "$status\n";
    if ($status == 200) {
        $response .= "$type\n";
    } elsif ($status >= 300 && $status <= 399) {
        my $location = $answer->{headers}{location};
        $location = $location->[0] if ref $location eq 'ARRAY';
        my $target = defined $location ? URI->new_abs($location, $url)->as_string : '';
        $target =~ s/[\r\n]//g;
        $response .= "$target\n";
    }

    my @links;
    @links = html_links($body, $url) if $status == 200 && $type =~ m{^\s*text/html}i;

    write_file("$prefix.contents", $body);
    write_file("$prefix.links", join('', map { "$_\n" } @links));
    write_file("$prefix.response", $response);
    return 0;
}

exit(eval { main(@ARGV) } // do { print STDERR $@; 1 });
