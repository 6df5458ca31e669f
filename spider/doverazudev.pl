#!/usr/bin/perl
# doverazudev.pl — the spider script of the fyndo crawler.
# fyndo-spider-protocol: lines
#
# Usage: perl doverazudev.pl --lines
#        perl doverazudev.pl PREFIX URL
#
# With --lines (how fyndo starts it, seeing the line above) it stays up for
# the whole crawl: it reads requests on standard input and writes each
# answer on standard output (the line protocol of fyndo(1)), keeping one
# connection alive to each server.
#
# With PREFIX and URL it fetches URL once and writes three files:
#   PREFIX.response  line 1: the HTTP status; line 2: the content type for
#                    200, the absolute target URL for 300..399; line 3, for
#                    a page longer than 64 MiB: "cut" and its size
#   PREFIX.contents  the body as received (its first 64 MiB)
#   PREFIX.links     the absolute URLs of the links of an HTML page, one a line
# and exits 0 once the files are written, 1 when they could not be written.
#
# Redirections are not followed.  A failed request is reported through its
# status (HTTP::Tiny gives 599 when no answer came).  A body longer than the
# page limit is cut there: only its first bytes are read.
#
# https:// URLs are fetched with the server's certificate checked against the
# system's CA store, or against the CA file that SSL_CERT_FILE names.  When
# TLS fails (a certificate that is not trusted, a missing TLS module or CA
# file) the status is 599 as for any request without an answer, and the
# reason is told on standard error.
use strict;
use warnings;

use HTTP::Tiny;
use HTML::Parser;
use URI;

my $AGENT = 'doverazudev';
my $TIMEOUT = 30;    # seconds for connecting and for each read or write
my $DEFAULT_MAX_SIZE = 64 * 1024 * 1024;
# Tags whose links are followed, with their link attributes in the order
# they are given.
my %FOLLOWED = (a => ['href'], area => ['href'], frame => ['src', 'longdesc'], iframe => ['src', 'longdesc']);
my $MOST_CLIENTS = 16;     # servers with a connection kept at once
my $MOST_RESOLVED = 200_000;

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

# Links made absolute, by the text of the link and the folder of the page
# it is on (what a relative link is resolved against).
my %resolved;

sub absolute_link {
    my ($link, $base, $folder) = @_;
    $link =~ s/#.*//s;    # the fragment names no other page
    # A link of nothing but a query, or of nothing (a link within the
    # page), is resolved against the whole page URL.
    my $key = $link eq '' || substr($link, 0, 1) eq '?' ? "$base\0$link" : "$folder\0$link";
    my $known = $resolved{$key};
    return $known if defined $known;
    %resolved = () if keys(%resolved) >= $MOST_RESOLVED;
    my $uri = URI->new_abs($link, $base);
    $uri->fragment(undef);
    return $resolved{$key} = $uri->as_string;
}

# Absolute URLs of the links of an HTML document, in document order.
sub html_links {
    my ($body, $base) = @_;
    my @links;
    my $parser = HTML::Parser->new(
        api_version => 3,
        report_tags => [keys %FOLLOWED],
        start_h     => [sub {
            my ($tag, $attr) = @_;
            for my $name (@{$FOLLOWED{$tag}}) {
                next unless exists $attr->{$name};
                (my $link = $attr->{$name} // '') =~ s/^\s+//;
                $link =~ s/\s+$//;
                push @links, $link;
            }
        }, 'tagname, attr'],
    );
    $parser->utf8_mode(1) if $parser->can('utf8_mode');
    $parser->parse($body);
    $parser->eof;
    (my $folder = $base) =~ s/[?#].*//s;
    $folder .= '/' unless $folder =~ m{://[^/]*/};
    $folder =~ s{[^/]*$}{};
    my @absolute;
    for my $link (@links) {
        my $text = absolute_link($link, $base, $folder);
        next if $text =~ /[\r\n]/;
        push @absolute, $text;
    }
    return @absolute;
}

# HTTP clients, one for each server met lately, so that each keeps its
# connection alive.
my %clients;

sub client_for {
    my ($url, $max_size) = @_;
    my $uri = URI->new($url);
    my $server = eval { $uri->scheme . '://' . $uri->host_port } // '';
    my $client = $clients{$server};
    return $client if $client && $client->max_size == $max_size;
    %clients = () if keys(%clients) >= $MOST_CLIENTS;
    return $clients{$server} = HTTP::Tiny->new(
        agent        => $AGENT,
        timeout      => $TIMEOUT,
        max_redirect => 0,
        verify_SSL   => 1,
        keep_alive   => 1,
        max_size     => $max_size,    # for answers other than 2xx, which are not read further
    );
}

# Fetches one page: its status, content type or target, validators, body
# (the first max_size bytes) and links.
sub fetch {
    my ($url, $max_size, $validators) = @_;
    my $http = client_for($url, $max_size);
    my $body = '';
    my $cut = 0;
    my %options = (data_callback => sub {
        my ($chunk, $response) = @_;
        if (length($body) + length($chunk) > $max_size) {
            $body .= substr($chunk, 0, $max_size - length($body));
            $cut = 1;
            # Stops reading: HTTP::Tiny hands a thrown answer back as it is.
            die { status => $response->{status}, reason => $response->{reason},
                  headers => $response->{headers}, protocol => $response->{protocol} };
        }
        $body .= $chunk;
    });
    my %headers;
    $headers{'If-None-Match'} = $validators->{etag} if defined $validators->{etag};
    $headers{'If-Modified-Since'} = $validators->{'last-modified'} if defined $validators->{'last-modified'};
    $options{headers} = \%headers if %headers;
    my $answer = eval { $http->get($url, \%options) } // { status => 599, content => "$@", headers => {} };
    my $status = $answer->{status};
    my $headers = $answer->{headers} || {};
    if ($status =~ /^2/) {
        # The body came through the callback.
    } else {
        $body = defined $answer->{content} ? $answer->{content} : '';
    }
    if ($status == 599) {    # HTTP::Tiny puts its own error text there
        my $failure = tls_failure($url, $body);
        print STDERR $failure if defined $failure;
        $body = '';
    }
    my $first = sub { my $value = $headers->{$_[0]}; $value = $value->[0] if ref $value eq 'ARRAY';
                      return undef unless defined $value; $value =~ s/[\r\n]//g; return $value };
    my %page = (status => $status, body => $body, cut => $cut, type => $first->('content-type') // '');
    if ($status >= 300 && $status <= 399) {
        my $location = $first->('location');
        $page{target} = defined $location ? URI->new_abs($location, $url)->as_string : '';
        $page{target} =~ s/[\r\n]//g;
    }
    $page{etag} = $first->('etag');
    $page{'last-modified'} = $first->('last-modified');
    if ($cut) {
        my $length = $first->('content-length');
        $page{size} = defined $length && $length =~ /^\s*(\d+)\s*$/ ? $1 : undef;
    }
    $page{links} = [$status == 200 && $page{type} =~ m{^\s*text/html}i ? html_links($body, $url) : ()];
    return \%page;
}

# The line protocol: a request is "name: value" lines ended by an empty
# line; the answer likewise, then the body.
sub serve {
    binmode(STDIN);
    binmode(STDOUT);
    for (;;) {
        my %request;
        my $any = 0;
        while (defined(my $line = <STDIN>)) {
            $any = 1;
            $line =~ s/\r?\n\z//;
            last if $line eq '';
            $request{$1} = $2 if $line =~ /^([a-z-]+):\s?(.*)\z/s;
        }
        return 0 unless $any;
        my $url = $request{url} // '';
        my $max_size = ($request{'max-size'} // '') =~ /^(\d+)$/ && $1 > 0 ? $1 : $DEFAULT_MAX_SIZE;
        my $page = fetch($url, $max_size,
                         { etag => $request{'if-none-match'}, 'last-modified' => $request{'if-modified-since'} });
        my $status = $page->{status};
        my $out = "status: $status\n";
        $out .= "type: $page->{type}\n" if $status == 200;
        $out .= "location: $page->{target}\n" if $status >= 300 && $status <= 399;
        for my $name ('etag', 'last-modified') {
            $out .= "$name: $page->{$name}\n" if defined $page->{$name};
        }
        $out .= 'cut: ' . ($page->{size} // 'unknown') . "\n" if $page->{cut};
        $out .= "link: $_\n" for @{$page->{links}};
        my $body = $status == 200 ? $page->{body} : '';
        $out .= 'length: ' . length($body) . "\n\n";
        print STDOUT $out, $body;
        STDOUT->flush;
    }
}

sub main {
    return serve() if @_ == 1 && $_[0] eq '--lines';
    my ($prefix, $url) = @_;
    die "usage: doverazudev.pl --lines | PREFIX URL\n" unless defined $url && length $prefix;

    my $page = fetch($url, $DEFAULT_MAX_SIZE, {});
    my $status = $page->{status};
    my $response = "$status\n";
    if ($status == 200) {
        $response .= "$page->{type}\n";
        $response .= 'cut ' . ($page->{size} // 'unknown') . "\n" if $page->{cut};
    } elsif ($status >= 300 && $status <= 399) {
        $response .= "$page->{target}\n";
    }
    write_file("$prefix.contents", $page->{body});
    write_file("$prefix.links", join('', map { "$_\n" } @{$page->{links}}));
    write_file("$prefix.response", $response);
    return 0;
}

exit(eval { main(@ARGV) } // do { print STDERR $@; 1 });
